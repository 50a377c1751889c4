/*
 * Checks text against the UTF-8 table one sequence at a time and replaces what does not fit.
 * sequenceAt is the single judge of validity: wellFormedUtf8 stops at its first 0, while
 * repairedUtf8 writes a replacement there and goes on. The two tree functions apply these to JSON
 * strings and member names by recursion. repairedTexts checks the whole tree first and rebuilds it
 * only when something in it is ill-formed.
 */
#include "parse/Utf8.h"

namespace trivane::service {

namespace {

// The length of the well-formed sequence at `at`, or 0 (RFC 3629 table).
size_t sequenceAt(std::string_view text, size_t at) {
    // `at` must lie inside the text, since the lead byte is read without a check.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const size_t left = text.size() - at;
    const unsigned char first = byte(0);
    if (first < 0x80)
        return 1;
    // The length test comes first, so a sequence cut off by the end of the text is refused without
    // reading past it.
    auto continuation = [&](size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < left && byte(i) >= low && byte(i) <= high;
    };
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (first >= 0xC2 && first <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        const unsigned char low = first == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const unsigned char high = first == 0xED ? 0x9F : 0xBF; // no surrogates
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        const unsigned char low = first == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const unsigned char high = first == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

bool wellFormedTree(const Json::Value& value) {
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        // Taking both ends keeps zero bytes inside a string, which a plain C string would cut at.
        value.getString(&begin, &end);
        return wellFormedUtf8(std::string_view(begin, static_cast<size_t>(end - begin)));
    }
    if (value.isArray()) {
        for (const auto& item : value)
            if (!wellFormedTree(item))
                return false;
        return true;
    }
    if (value.isObject()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!wellFormedUtf8(it.name()) || !wellFormedTree(*it))
                return false;
    }
    return true;
}

Json::Value repairedTree(const Json::Value& value) {
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        return Json::Value(repairedUtf8(std::string_view(begin, static_cast<size_t>(end - begin))));
    }
    if (value.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const auto& item : value)
            out.append(repairedTree(item));
        return out;
    }
    if (value.isObject()) {
        Json::Value out(Json::objectValue);
        // Names that become equal once repaired share one member, which holds the last one's
        // value.
        for (auto it = value.begin(); it != value.end(); ++it)
            out[repairedUtf8(it.name())] = repairedTree(*it);
        return out;
    }
    return value;
}

} // namespace

bool wellFormedUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t n = sequenceAt(text, at);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

std::string repairedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t n = sequenceAt(text, at);
        if (n > 0) {
            out.append(text.substr(at, n));
            at += n;
            continue;
        }
        // For E2 82 41 the lead byte fails, one replacement covers E2 and 82, and 41 is then
        // copied as "A".
        out += "\xEF\xBF\xBD";
        // Skip the lead byte and the continuation bytes that follow it.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return out;
}

Json::Value repairedTexts(const Json::Value& value) {
    return wellFormedTree(value) ? value : repairedTree(value);
}

} // namespace trivane::service
