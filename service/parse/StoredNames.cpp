/*
 * Checks the tokens and indexes that name stored files, builds their paths, and writes the HTML
 * pages and download header that show them. On disk a file is known by its token and index alone,
 * so the client's name never enters a path there. That name appears only in output, through
 * htmlEscape where it is shown and through baseName and percentEncode where it is part of a link
 * or header.
 */
#include "parse/StoredNames.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace trivane::service {

namespace {

// Leaves body and html open; keyPage and missingKeyPage each close them.
const char kPageStart[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Trivane</title></head><body>\n";

// Unreserved in URLs; spelled out so the locale cannot widen it.
bool unreserved(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

// Upper-case digits are refused, so one token has one spelling and one folder.
bool isToken(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::optional<size_t> indexIn(size_t count, const std::string& text) {
    size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "", "+1", "-1" and "3x" are refused, as is a number that
    // overflows. With a count of 3, the values 0 to 2 pass; with a count of 0, none does.
    if (ec != std::errc() || end != text.data() + text.size() || value >= count)
        return std::nullopt;
    return value;
}

std::string keyFolder(const std::string& storageDir, const std::string& token) {
    // The token joins the path as it stands; the form isToken accepts, with no slash or dot, keeps
    // the folder directly under storageDir.
    return storageDir + "/" + token;
}

std::string storedFilePath(const std::string& storageDir, const std::string& token, size_t index) {
    return keyFolder(storageDir, token) + "/" + std::to_string(index);
}

std::string htmlEscape(const std::string& text) {
    std::string out;
    // A single pass over the input, so the "&" of an added entity is not escaped again. Both kinds
    // of quote are covered, which makes the result usable inside attribute values too.
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string percentEncode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: with a signed char, a byte above 0x7F would give a negative
    // index into digits. A UTF-8 "é" becomes "%C3%A9".
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string baseName(const std::string& name) {
    // Cuts at either kind of slash, since names may come from Windows: "a\b/c.txt" gives "c.txt",
    // and "photos/" leaves nothing and becomes "file".
    auto slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // A dot segment would make the page's link point at another path.
    return base.empty() || base == "." || base == ".." ? "file" : base;
}

std::string sizeText(uint64_t size) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(size);
    int unit = 0;
    // 1536 is divided once and prints as "1.5 KB". The unit stops at index 4, the last in the
    // table, so larger sizes stay in TB.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return buffer;
}

std::string contentDisposition(const std::string& name) {
    // The encoded name is plain ASCII without quotes or line breaks, so any file name fits in the
    // header.
    return "attachment; filename*=UTF-8''" + percentEncode(baseName(name));
}

std::string keyPage(const std::string& key, int64_t expires, const std::string& downloadToken,
                    const Json::Value& files, const std::vector<bool>& stored) {
    time_t when = static_cast<time_t>(expires);
    std::tm parts{};
    // Fills the local parts rather than a buffer shared between threads, and gives UTC as the text
    // says.
    gmtime_r(&when, &parts);
    char until[64];
    std::strftime(until, sizeof until, "%Y-%m-%d %H:%M UTC", &parts);
    std::string html = kPageStart;
    html += "<h1>Files shared with Trivane</h1>\n<p>Key " + htmlEscape(key) + ", available until " + until +
            ".</p>\n<ul>\n";
    for (Json::ArrayIndex i = 0; i < files.size(); ++i) {
        const std::string name = files[i]["name"].asString();
        html += "<li>";
        // A stored list shorter than files is allowed: the files past its end are shown as still
        // uploading.
        if (i < stored.size() && stored[i])
            html += "<a href=\"/files/" + downloadToken + "/" + std::to_string(i) + "/" +
                    percentEncode(baseName(name)) + "\">" + htmlEscape(name) + "</a>";
        else
            html += htmlEscape(name) + " (still uploading)";
        html += " &middot; " + sizeText(files[i]["size"].asUInt64()) + "</li>\n";
    }
    html += "</ul>\n</body></html>\n";
    return html;
}

std::string missingKeyPage() {
    return std::string(kPageStart) + "<p>This link has expired or does not exist.</p>\n</body></html>\n";
}

} // namespace trivane::service
