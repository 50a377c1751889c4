// Feeds arbitrary sender names (lines of the input after an 8-byte header) to
// what the stored uploads build from them. Escaped HTML carries no markup of
// its own, percent-encoding yields URL-safe bytes that decode back, base names
// are single plain components, storage paths stay in their key's folder, and
// the key's page keeps its markup and links whatever the names are.
#include "BeneathFolder.h"
#include "Require.h"
#include "parse/StoredNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fuzzcheck::require;

using namespace trivane::service;

// Lower-case digits give -1, so checkPercent takes "%2F" but refuses "%2f".
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes the escaping by hand and compares with the input: "a<b" must come out as "a&lt;b" and
// turn back into "a<b".
void checkEscape(const std::string& name) {
    static const char* const entities[][2] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}};
    const std::string escaped = htmlEscape(name);
    require(escaped.find_first_of("<>\"'") == std::string::npos);
    std::string back;
    for (size_t i = 0; i < escaped.size();) {
        if (escaped[i] != '&') {
            back += escaped[i++];
            continue;
        }
        bool known = false;
        for (const auto& [entity, text] : entities) {
            if (escaped.compare(i, std::string(entity).size(), entity) == 0) {
                back += text;
                i += std::string(entity).size();
                known = true;
                break;
            }
        }
        // An ampersand that starts none of the five entities fails here, so a bare one cannot
        // pass.
        require(known);
    }
    require(back == name);
}

// Only unreserved bytes and %XX, decoding back to `name`.
void checkPercent(const std::string& name, const std::string& encoded) {
    std::string back;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(encoded[i]);
        if (c == '%') {
            // Both digits must be present: "%41" passes with 2 < 3 and gives 4 * 16 + 1 = 65, "A",
            // while "%4" stops at 2 < 2.
            require(i + 2 < encoded.size());
            const int high = hexValue(encoded[i + 1]), low = hexValue(encoded[i + 2]);
            require(high >= 0 && low >= 0);
            back += static_cast<char>(high * 16 + low);
            i += 2;
            continue;
        }
        require((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                c == '.' || c == '_' || c == '~');
        back += static_cast<char>(c);
    }
    require(back == name);
}

void checkBase(const std::string& name) {
    const std::string base = baseName(name);
    require(!base.empty() && base != "." && base != ".." && base.find_first_of("/\\") == std::string::npos);
    // The base is either the tail of the name or the fixed word "file".
    require(base == "file" || name.ends_with(base));
    const std::string prefix = "attachment; filename*=UTF-8''";
    const std::string disposition = contentDisposition(name);
    require(disposition.starts_with(prefix));
    checkPercent(base, disposition.substr(prefix.size()));
}

// The same text is tried both as a key's token and as a file index.
void checkStoragePaths(const std::string& text, size_t count) {
    const std::string dir = "/srv/storage";
    if (isToken(text)) {
        const std::string folder = keyFolder(dir, text);
        // The search starts after the separator, so a second slash would mean the folder is not
        // directly inside dir.
        require(fuzzcheck::beneath(dir, folder) && folder.find('/', dir.size() + 1) == std::string::npos);
        for (size_t index : {size_t{0}, count, SIZE_MAX}) {
            const std::string path = storedFilePath(dir, text, index);
            require(fuzzcheck::beneath(folder, path) &&
                    path.find('/', folder.size() + 1) == std::string::npos);
        }
    }
    // With a count of 0 no index can pass, since none is below it.
    if (const auto index = indexIn(count, text))
        require(*index < count && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos);
}

size_t count(const std::string& text, char c) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

// The page's markup does not depend on the names: it has the same tags and
// quotes as with empty names, and each link leads to its own file.
void checkPage(const std::vector<std::string>& names, int64_t expires, uint64_t sizes) {
    const std::string token(32, 'a');
    Json::Value files(Json::arrayValue), blank(Json::arrayValue);
    std::vector<bool> stored;
    for (size_t i = 0; i < names.size(); ++i) {
        Json::Value f;
        f["name"] = names[i];
        // The remainder keeps the shift below 64, as shifting by the full width is undefined. The
        // lowest bit left also decides whether the file is stored: sizes = 5 gives 5, 2, 1 and
        // marks files 0 and 2.
        f["size"] = Json::UInt64(sizes >> (i % 64));
        files.append(f);
        f["name"] = "";
        // The blank list differs from the first only in its names, so any difference between the
        // two pages comes from them.
        blank.append(f);
        stored.push_back((sizes >> (i % 64)) & 1);
    }
    const std::string page = keyPage("123456", expires, token, files, stored);
    const std::string plain = keyPage("123456", expires, token, blank, stored);
    // Ampersands are left out because escaped names add them legitimately.
    for (char c : {'<', '>', '"', '\''})
        require(count(page, c) == count(plain, c));
    size_t at = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!stored[i])
            continue;
        const std::string start = "<a href=\"/files/" + token + "/" + std::to_string(i) + "/";
        // The search goes on from the previous link, so links must appear in the order of the
        // files.
        at = page.find(start, at);
        require(at != std::string::npos);
        at += start.size();
        // The first quote ends the link, since an encoded name may not contain one.
        const size_t end = page.find('"', at);
        require(end != std::string::npos);
        checkPercent(baseName(names[i]), page.substr(at, end - at));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first eight bytes, highest first, form the number used for counts, sizes and expiry.
    if (size < 8)
        return 0;
    uint64_t header = 0;
    for (int i = 0; i < 8; ++i)
        header = header << 8 | data[i];
    const std::string rest(reinterpret_cast<const char*>(data) + 8, size - 8);

    std::vector<std::string> names;
    for (size_t from = 0;;) {
        const size_t line = rest.find('\n', from);
        // Without a further newline the length is huge and substr cuts it at the end. Empty input
        // still gives one empty name, and "a\n" gives "a" and an empty one.
        names.push_back(rest.substr(from, line - from));
        if (line == std::string::npos)
            break;
        from = line + 1;
    }
    for (const auto& name : names) {
        checkEscape(name);
        checkPercent(name, percentEncode(name));
        checkBase(name);
        // The low 16 bits keep the count between 0 and 65535.
        checkStoragePaths(name, static_cast<size_t>(header & 0xffff));
    }
    require(!sizeText(header).empty());
    // The same 64 bits serve as a signed expiry, so negative times are tried too.
    checkPage(names, static_cast<int64_t>(header), header);
    return 0;
}
