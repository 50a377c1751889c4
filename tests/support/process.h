// A child process whose stdout and stderr are collected line by line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

class Process {
public:
    // Starts `argv` with `environment` added to this process's environment.
    Process(std::vector<std::string> argv, std::map<std::string, std::string> environment = {});
    ~Process(); // kills the child if it still runs

    // The first stdout line (seen so far or arriving within `timeout`) that satisfies
    // `match`; nullopt at once when the child closed its stdout without one.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout);
    std::vector<std::string> outputLines();
    std::string errorText();

    void signal(int number);
    // The exit status (128 + signal for a signalled child); nullopt when it is still running after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }
    // After the child ended: waits until all its output is collected.
    void drain();

private:
    void collect(int fd, bool isError);

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string partial_;
    bool outputClosed_ = false;
    std::string errors_;
    std::thread outReader_, errReader_;
};

} // namespace e2e
