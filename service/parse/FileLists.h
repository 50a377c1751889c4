// File lists as clients send them: the sender's list for a key, what each side reports in its
// state requests, and the storage they reserve.
#pragma once

#include "parse/TransferLimits.h"

#include <cstdint>
#include <json/value.h>
#include <optional>

namespace trivane::service {

// Why a list was refused.
enum class ListRefusal {
    None,
    Invalid,      // not a list of named entries with whole sizes
    TooManyFiles, // more than kMaxFiles entries
    NamesTooLong, // a name past kMaxNameBytes, or all names past kMaxListNameBytes
};

// The "file" list of a key request, checked: names are plain texts within the limits, sizes whole
// numbers whose sum fits in 64 bits. A missing list is an empty one. `why`, when given, says why a
// list was refused.
std::optional<Json::Value> readFileList(const Json::Value& body, ListRefusal* why = nullptr);

// Whether the names of the entries of `list` are within the limits of one transfer (entries
// whose name is no text count for nothing). A list that is no array passes.
ListRefusal checkListLimits(const Json::Value& list);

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
