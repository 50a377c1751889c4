/*
 * Splits a form body into pairs and decodes each side on its own. parseForm cuts at "&" and at the
 * first "=" while the text is still encoded, so an escaped separator such as "%26" stays part of
 * its value. decodePiece then undoes the escapes and hands the result to isValidUtf8. One bad
 * piece refuses the whole body, so a caller never gets part of the fields.
 */
#include "parse/FormEncoding.h"

namespace trivane::service {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decodePiece(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    for (size_t i = 0; i < piece.size(); ++i) {
        char c = piece[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the piece: "%4" at the end is refused, while in "%41"
            // the last digit is at i + 2 = 2, below the size of 3.
            if (i + 2 >= piece.size())
                return std::nullopt;
            int high = hexDigit(piece[i + 1]);
            int low = hexDigit(piece[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%2F" gives 2 * 16 + 15 = 47, the code of "/".
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    // Checked only after the whole piece is decoded, because one character may be spread over
    // several escapes, as in "%C3%A9".
    if (!isValidUtf8(out))
        return std::nullopt;
    return out;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            length = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            // Each following byte adds six bits. For C3 A9, cp starts as 3 and becomes 3 * 64 + 41
            // = 233, which is U+00E9.
            cp = (cp << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The bytes C0 AF decode to 0x2F, below the 0x80 that a two-byte form must reach, so they
        // are refused.
        if (cp < kSmallest[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

std::optional<FormFields> parseForm(std::string_view body) {
    FormFields fields;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view piece = body.substr(start, end - start);
        if (!piece.empty()) {
            size_t equals = piece.find('=');
            // Without "=", equals is npos and substr takes the whole piece as the name, with an
            // empty value. In "a=b=c" the value is "b=c".
            auto name = decodePiece(piece.substr(0, equals));
            auto value =
                decodePiece(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
            if (!name || !value)
                return std::nullopt;
            fields.emplace_back(std::move(*name), std::move(*value));
        }
        // When the last piece ends at body.size(), this sets start one past it and ends the loop.
        start = end + 1;
    }
    return fields;
}

} // namespace trivane::service
