// Feeds arbitrary text as the Base64 part of a Basic authorization header to
// the service's decoder, and checks what it accepts against a plain decoder.
#include "parse/Secrets.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict Base64 with "=" padding only at the end; nothing for anything else.
std::optional<std::string> plainDecode(const std::string& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const int value = sextet(text[i]);
        if (value < 0)
            return std::nullopt;
        bits = bits << 6 | static_cast<uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>(bits >> 8 & 0xff);
            out += static_cast<char>(bits & 0xff);
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2 & 0xff);
    } else if (count == 2) {
        out += static_cast<char>(bits >> 4);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto decoded = trivane::service::base64Decode(text);
    const auto expected = plainDecode(text);
    // Whatever both accept must agree, and the service must accept what is plainly valid.
    if (expected && decoded != expected)
        std::abort();
    if (decoded && decoded->size() > text.size() / 4 * 3)
        std::abort();
    return 0;
}
