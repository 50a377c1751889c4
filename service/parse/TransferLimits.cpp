/*
 * Measures texts byte by byte without parsing them or making copies, and tells by path whether a
 * request gets the list limits.
 */
#include "parse/TransferLimits.h"

namespace trivane::service {

size_t jsonTextBytes(std::string_view text) {
    size_t bytes = 0;
    // Reading bytes as unsigned keeps those from 0x80 up out of the control range; a, quote,
    // newline count 1 + 2 + 6 = 9.
    for (unsigned char c : text)
        bytes += c < 0x20 ? 6 : (c == '"' || c == '\\') ? 2 : 1;
    return bytes;
}

bool carriesFileList(std::string_view path) {
    return path == "/api/v1/key/create" || path.starts_with("/api/v1/key/update/") ||
           path == "/api/v1/mydevice/upload" || path == "/api/v1/mydevice/download" ||
           path == "/transfer/send" || path == "/transfer/recv";
}

size_t jsonValueBound(std::string_view text) {
    size_t values = 1;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The escaped character is skipped, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == '[' || c == '{') {
            ++values;
        }
    }
    return values;
}

} // namespace trivane::service
