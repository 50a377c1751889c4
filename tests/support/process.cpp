/*
 * Starts a child with fork and execve while two reader threads move its stdout and stderr into
 * memory, so a full pipe does not block it. The readers and waitForLine share the text under
 * mutex_, and changed_ wakes waiters after each chunk. status_ is outside that lock, so signal and
 * wait belong on one thread. Output is complete only after drain.
 */
#include "support/process.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> environment) {
    int out[2], err[2];
    // Close-on-exec keeps other children from inheriting the write ends, which would hold back end
    // of file for the readers. The copies dup2 makes for stdout and stderr do not carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // An inherited variable that the caller also sets is dropped, so its name appears once.
        if (!environment.count(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        env.push_back(name + "=" + value);
    // These arrays point into argv and env, which stay alive until execve. They are built before
    // the fork because the child of a threaded program should not allocate memory.
    std::vector<char*> args, envp;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    outReader_ = std::thread([this, fd = out[0]] { collect(fd, false); });
    errReader_ = std::thread([this, fd = err[0]] { collect(fd, true); });
}

Process::~Process() {
    // The child has to end before drain, which would otherwise wait for its pipes to close.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        wait(10s);
    }
    drain();
}

void Process::drain() {
    if (outReader_.joinable())
        outReader_.join();
    if (errReader_.joinable())
        errReader_.join();
}

void Process::collect(int fd, bool isError) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        std::lock_guard lock(mutex_);
        if (isError) {
            errors_.append(buffer, static_cast<size_t>(n));
        } else {
            partial_.append(buffer, static_cast<size_t>(n));
            // One read may hold several lines or part of one: "a\nb" adds "a" and leaves "b" in
            // partial_ until its newline comes.
            for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
                lines_.push_back(partial_.substr(0, nl));
                partial_.erase(0, nl + 1);
            }
        }
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    if (!isError)
        outputClosed_ = true;
    changed_.notify_all();
}

std::optional<std::string> Process::waitForLine(const std::function<bool(const std::string&)>& match,
                                                std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t checked = 0;
    for (;;) {
        // `match` is called with mutex_ held, so it must not use outputLines or errorText.
        // `checked` keeps a wake-up from testing old lines again.
        for (; checked < lines_.size(); ++checked)
            if (match(lines_[checked]))
                return lines_[checked];
        if (outputClosed_ && checked == lines_.size())
            return std::nullopt;
        // A line that arrives just as the time runs out is still tested, because the loop gives up
        // only when nothing is unchecked.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && checked == lines_.size())
            return std::nullopt;
    }
}

std::vector<std::string> Process::outputLines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string Process::errorText() {
    std::lock_guard lock(mutex_);
    return errors_;
}

void Process::signal(int number) {
    if (!status_)
        ::kill(pid_, number);
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (status_)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // waitpid can reap a child only once, so the result is kept for later calls. A child
            // killed by SIGKILL gives 128 + 9 = 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace e2e
