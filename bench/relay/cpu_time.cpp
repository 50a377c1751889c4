/*
 * Reads CPU time from two sources: /proc for processes that still exist, and getrusage for
 * children already waited for. The tree total first copies /proc into a map, then follows parent
 * links inside that map alone. Both figures are totals so far, so the cost of one piece of work is
 * the difference between two readings.
 */
#include "cpu_time.h"

#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct ProcessTimes {
    pid_t parent = 0;
    double seconds = 0;
};

// Fields 4 (parent), 14 (utime) and 15 (stime) of /proc/PID/stat; the name in field 2 may hold
// spaces, so counting starts after its closing parenthesis.
bool readStat(pid_t pid, ProcessTimes& times) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return false;
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string state;
    long parent = 0;
    unsigned long long user = 0, system = 0;
    fields >> state >> parent;
    // State and parent used up fields 3 and 4; these nine reads pass over 5 to 13, so utime comes
    // next.
    for (int skip = 0; skip < 9; ++skip)
        fields >> state;
    fields >> user >> system;
    if (!fields)
        return false;
    times.parent = static_cast<pid_t>(parent);
    // The counters are in clock ticks: at 100 a second, 250 user and 50 system ticks give 3
    // seconds.
    times.seconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return true;
}

} // namespace

double cpuSecondsOfTree(pid_t root) {
    std::map<pid_t, ProcessTimes> all;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            ProcessTimes times;
            if (pid > 0 && readStat(pid, times))
                all[pid] = times;
        }
        ::closedir(proc);
    }
    double total = 0;
    for (const auto& [pid, times] : all) {
        // Climbs towards `root`, which counts itself at once; a parent missing from the map yields
        // 0 and ends the climb uncounted.
        for (pid_t at = pid; at > 1;) {
            if (at == root) {
                total += times.seconds;
                break;
            }
            auto up = all.find(at);
            at = up == all.end() ? 0 : up->second.parent;
        }
    }
    return total;
}

double cpuSecondsOfWaitedChildren() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
