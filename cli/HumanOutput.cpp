// Output for people: the key, then two bars redrawn in place on a terminal
// (current file and total), or plain progress lines when stdout is a file or pipe.
#include "TerminalText.h"
#include "TransferOutput.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <ctime>

namespace trivane::cli {

namespace {

// Ticks may come every 100 ms; in a file or pipe that would give ten lines a second, so plain
// output is held to one.
constexpr auto plainLineInterval = std::chrono::seconds(1);

// An empty file or transfer has a full bar, which also avoids dividing by zero. 5 of 20 bytes at
// width 20 gives 5 '#' and 15 '.'. `done` must not exceed `total`, or the number of dots would be
// negative.
std::string bar(uint64_t done, uint64_t total, int width) {
    const int filled = total == 0 ? width : static_cast<int>(static_cast<double>(done) / total * width);
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

// Rounds down, so 999 of 1000 shows 99. Working in double keeps the multiplication by 100 from
// overflowing.
int percent(uint64_t done, uint64_t total) {
    return total == 0 ? 100 : static_cast<int>(static_cast<double>(done) * 100 / total);
}

// Keeps the end of the name (the file's own name) when it must be cut.
std::string fitted(const std::string& text, size_t columns) {
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so an accented letter
    // counts once.
    size_t characters = 0;
    for (unsigned char c : text)
        characters += (c & 0xc0) != 0x80;
    if (characters <= columns || columns < 4)
        return text;
    // The 3 makes room for the dots: 30 characters in 20 columns drop 13 and keep 17, and with
    // "..." that is 20 again.
    size_t drop = characters - columns + 3, at = 0;
    while (drop > 0 && at < text.size()) {
        ++at;
        // Steps over the rest of a character, so the cut does not fall inside one.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
            ++at;
        --drop;
    }
    return "..." + text.substr(at);
}

std::string localTime(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&time, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %Z", &parts);
    return buffer;
}

class HumanOutput : public TransferOutput {
public:
    HumanOutput(std::FILE* out, bool terminal, bool sending)
        : out_(out), terminal_(terminal), sending_(sending) {}

    // The expiry is shown only together with a link. The flush matters in a pipe, where the key
    // would otherwise sit in the buffer while the sender waits for someone to use it.
    void key(const std::wstring& key, const std::string& link, int64_t expires) override {
        std::fprintf(out_, "key: %s\n", escapeForTerminal(key).c_str());
        if (!link.empty()) {
            std::fprintf(out_, "link: %s\n", escapeForTerminal(fromUtf8(link)).c_str());
            if (expires > 0)
                std::fprintf(out_, "expires: %s\n", localTime(expires).c_str());
        }
        std::fflush(out_);
    }

    void waiting() override { line("waiting for the receiver... (Ctrl-C cancels)"); }

    void fileList(const TransferProgress& progress) override {
        line(std::string(sending_ ? "sending " : "receiving ") + std::to_string(progress.files().size()) +
             " file(s), " + formatBytes(progress.totalSize()));
    }

    void progress(const TransferProgress& progress, const std::string& mode, Clock::time_point now) override {
        const FileSnapshot* current = progress.current();
        if (!current)
            return;
        if (terminal_) {
            drawBars(progress, *current, now);
            return;
        }
        // The optional is empty at first, so the first line appears without delay.
        if (lastPlainLine_ && now - *lastPlainLine_ < plainLineInterval)
            return;
        lastPlainLine_ = now;
        std::string text = "progress: " + escapeForTerminal(current->name) + " " +
                           std::to_string(percent(current->sent, current->size)) + "%, total " +
                           std::to_string(percent(progress.totalDone(), progress.totalSize())) + "% (" +
                           formatBytes(progress.totalDone()) + " of " + formatBytes(progress.totalSize()) +
                           "), " + formatBytes(static_cast<uint64_t>(progress.rate(now))) + "/s";
        if (auto left = progress.timeLeft(now))
            text += ", " + formatDuration(*left) + " left";
        text += ", " + mode;
        line(text);
    }

    void fileComplete(const FileSnapshot& file, const TransferProgress&, const std::string&,
                      Clock::time_point) override {
        line(std::string(sending_ ? "sent: " : "received: ") + escapeForTerminal(file.name));
    }

    // The two cases have separate texts because only a hidden name can be let in with an option.
    void refused(const std::wstring& name, bool hidden) override {
        clearBars();
        if (hidden)
            std::fprintf(stderr,
                         "trivane-cli: refused a hidden name (it starts with \".\"; --allow-hidden accepts "
                         "such names): %s\n",
                         escapeForTerminal(name).c_str());
        else
            std::fprintf(stderr, "trivane-cli: refused a name that is not safe to write here: %s\n",
                         escapeForTerminal(name).c_str());
    }

    void unreadable(const std::wstring& path) override {
        clearBars();
        std::fprintf(stderr, "trivane-cli: cannot read, not sent: %s\n", escapeForTerminal(path).c_str());
    }

    // The message is ignored here because TransferRun::finish prints it to stderr itself.
    void finished(Outcome outcome, const std::string&, const TransferProgress& progress,
                  Clock::time_point) override {
        clearBars();
        if (outcome == Outcome::Success) {
            line("done: " + std::to_string(progress.files().size()) + " file(s), " +
                 formatBytes(progress.totalSize()));
        }
    }

private:
    // Clears the bars first, so the text takes their place; the next drawBars then starts afresh
    // below it.
    void line(const std::string& text) {
        clearBars();
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
    }

    int columns() const {
        winsize size{};
        if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col >= 40)
            return size.ws_col;
        return 80;
    }

    void drawBars(const TransferProgress& progress, const FileSnapshot& current, Clock::time_point now) {
        const int width = columns();
        std::string first = "  " + bar(current.sent, current.size, 20) + " " +
                            std::to_string(percent(current.sent, current.size)) + "% ";
        // The part before the name takes at most 30 columns (2 + 22 + 1 + 5 for "100% "). With the
        // minimum of 40 from columns(), 9 remain for the name, so the unsigned subtraction cannot
        // wrap.
        first += fitted(escapeForTerminal(current.name), static_cast<size_t>(width) - first.size() - 1);
        std::string second = "  " + bar(progress.totalDone(), progress.totalSize(), 20) + " " +
                             std::to_string(percent(progress.totalDone(), progress.totalSize())) + "% " +
                             std::to_string(progress.filesComplete()) + "/" +
                             std::to_string(progress.files().size()) + " files, " +
                             formatBytes(progress.totalDone()) + " of " + formatBytes(progress.totalSize()) +
                             ", " + formatBytes(static_cast<uint64_t>(progress.rate(now))) + "/s";
        if (auto left = progress.timeLeft(now))
            second += ", " + formatDuration(*left) + " left";
        // Cut from the front, so a narrow terminal loses the bar before the rate and time left.
        // The last column stays free: a wrapped line would upset the cursor moves, which count on
        // two rows.
        second = fitted(second, static_cast<size_t>(width) - 1);
        // If bars are shown, the cursor is on the second row, so it first goes up one. Each row is
        // erased before it is written, and no newline ends the second, which leaves the cursor
        // there for the next call.
        std::fprintf(out_, "%s\r\x1b[K%s\n\x1b[K%s", barsShown_ ? "\x1b[1A" : "", first.c_str(),
                     second.c_str());
        std::fflush(out_);
        barsShown_ = true;
    }

    void clearBars() {
        if (!barsShown_)
            return;
        // Erases the second row, moves up and erases the first, leaving the cursor at the start of
        // the upper row.
        std::fprintf(out_, "\r\x1b[K\x1b[1A\x1b[K");
        barsShown_ = false;
    }

    std::FILE* out_;
    const bool terminal_;
    const bool sending_;
    // True while the cursor rests at the end of the second bar. drawBars and clearBars move up a
    // row on the strength of it.
    bool barsShown_ = false;
    std::optional<Clock::time_point> lastPlainLine_;
};

} // namespace

std::unique_ptr<TransferOutput> makeHumanOutput(std::FILE* out, bool terminal, bool sending) {
    return std::make_unique<HumanOutput>(out, terminal, sending);
}

} // namespace trivane::cli
