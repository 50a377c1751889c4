// File lists as clients send them: the sender's list for a key, what each side reports in its
// state requests, and the storage they reserve.
#pragma once

#include <cstdint>
#include <json/value.h>
#include <optional>

namespace trivane::service {

constexpr size_t kMaxFiles = 100000;
constexpr size_t kMaxNameBytes = 4096;

// The "file" list of a key request, checked: names are plain texts, sizes whole numbers whose sum
// fits in 64 bits. A missing list is an empty one.
std::optional<Json::Value> readFileList(const Json::Value& body);

// Whether `adding` bytes fit beside `reserved` ones under `quota`, without wrapping around.
bool withinQuota(uint64_t reserved, uint64_t adding, uint64_t quota);

// The sender's view of its files: name, size and modification time of each.
std::optional<Json::Value> senderFiles(const Json::Value& reported);
// The same, only when it lists the names of `keyFiles` in their order (a file gone since may be
// listed by name alone); nullopt for any other list.
std::optional<Json::Value> senderFiles(const Json::Value& reported, const Json::Value& keyFiles);
// Drops the entries of a receiver's report past the end of `keyFiles`.
void trimToKeyList(Json::Value& reported, const Json::Value& keyFiles);

// What the receiver already holds of file i, when its report names the same file at the same
// place; never more than the file's size.
std::optional<uint64_t> receiverHas(const Json::Value& reported, const Json::Value& files,
                                    Json::ArrayIndex i);

// Whether the receiver's report holds every file whole.
bool allHeld(const Json::Value& reported, const Json::Value& files);

} // namespace trivane::service
