/*
 * Turns wide text, byte counts and durations into short UTF-8 strings for printing. Escaping looks
 * at whole wide characters and converts to UTF-8 last, so a control character is judged by its
 * code and not as bytes of a longer sequence.
 */
#include "TerminalText.h"

#include <boost/locale/encoding_utf.hpp>

#include <cstdio>

namespace trivane::cli {

std::string toUtf8(const std::wstring& text) {
    return boost::locale::conv::utf_to_utf<char>(text);
}

std::wstring fromUtf8(const std::string& text) {
    return boost::locale::conv::utf_to_utf<wchar_t>(text);
}

std::string escapeForTerminal(const std::wstring& name) {
    std::wstring out;
    char buffer[12];
    for (wchar_t c : name) {
        const auto code = static_cast<uint32_t>(c);
        // Doubling the backslash keeps a name that really contains the two characters \n distinct
        // from one with an escaped line break.
        if (c == L'\\') {
            out += L"\\\\";
        } else if (c == L'\n') {
            out += L"\\n";
        } else if (c == L'\r') {
            out += L"\\r";
        } else if (c == L'\t') {
            out += L"\\t";
        } else if (code < 0x20 || code == 0x7f) {
            std::snprintf(buffer, sizeof buffer, "\\x%02x", code);
            // The escape is exactly four characters, as in \x1b, so this range leaves out the
            // terminating null.
            out += std::wstring(buffer, buffer + 4);
        } else if (code >= 0x80 && code <= 0x9f) {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
            out += std::wstring(buffer, buffer + 6);
        } else {
            out += c;
        }
    }
    return toUtf8(out);
}

std::string formatBytes(uint64_t bytes) {
    static const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stops at index 5, the last unit: larger values stay in PiB.
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    char buffer[32];
    // One decimal below 10, none from there on: 1536 gives "1.5 KiB", 20480 gives "20 KiB".
    std::snprintf(buffer, sizeof buffer, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return buffer;
}

std::string formatDuration(std::chrono::seconds duration) {
    const long long total = duration.count() < 0 ? 0 : duration.count();
    char buffer[48];
    if (total >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
    return buffer;
}

} // namespace trivane::cli
