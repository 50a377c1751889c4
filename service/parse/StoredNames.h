// The stored uploads' names and texts, built from what senders supply: storage paths (from the
// key's token and a file's index only), the names offered to browsers and the key's web page.
#pragma once

#include <cstdint>
#include <json/value.h>
#include <optional>
#include <string>
#include <vector>

namespace trivane::service {

// A token the service issued: 32 lowercase hex digits, so it is safe as one path component.
bool isToken(const std::string& text);
// The decimal index of one of `count` files, or nullopt for anything else.
std::optional<size_t> indexIn(size_t count, const std::string& text);

std::string keyFolder(const std::string& storageDir, const std::string& token);
std::string storedFilePath(const std::string& storageDir, const std::string& token, size_t index);

std::string htmlEscape(const std::string& text);
// Every byte but the unreserved ASCII ones as %XX.
std::string percentEncode(const std::string& text);
// The last component of a sender's name; "file" when that is empty, "." or "..".
std::string baseName(const std::string& name);
std::string sizeText(uint64_t size);
// Offers a download under the base of the sender's name.
std::string contentDisposition(const std::string& name);

// The key's web page: one entry per file, a link for each one `stored` says is complete.
std::string keyPage(const std::string& key, int64_t expires, const std::string& downloadToken,
                    const Json::Value& files, const std::vector<bool>& stored);
std::string missingKeyPage();

} // namespace trivane::service
