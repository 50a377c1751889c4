/*
 * Reads one line as a password, byte by byte, from a given descriptor or from /dev/tty; both ways
 * end in readLine(). For the terminal, the settings are saved and echo is turned off first, and
 * the saved settings are put back whether the read succeeds or throws.
 */
#include "PasswordInput.h"

#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace trivane::cli {

namespace {

std::string readLine(int fd) {
    std::string line;
    char c;
    ssize_t got;
    while ((got = ::read(fd, &c, 1)) == 1 && c != '\n')
        line += c;
    // End of input after some characters still counts as a line, and a bare newline gives an empty
    // password; end of input with nothing read throws.
    if (got < 0 || (got == 0 && line.empty()))
        throw std::runtime_error("no password could be read");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

std::string readPasswordFrom(int fd) {
    return readLine(fd);
}

std::string askPassword(const std::string& prompt) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        throw std::runtime_error("no terminal to ask for the password; give it with --password-fd N");
    termios saved;
    const bool terminal = ::tcgetattr(tty, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so later output starts on a fresh line although the
        // typed text stays hidden.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] const ssize_t shown = ::write(tty, prompt.data(), prompt.size());
    std::string password;
    try {
        password = readLine(tty);
    } catch (...) {
        if (terminal)
            ::tcsetattr(tty, TCSAFLUSH, &saved);
        ::close(tty);
        throw;
    }
    if (terminal)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    return password;
}

std::string readPassword(std::optional<int> fd, const std::string& prompt) {
    return fd ? readPasswordFrom(*fd) : askPassword(prompt);
}

} // namespace trivane::cli
