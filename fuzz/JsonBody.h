// Shared by the fuzz targets that read request bodies: the input as a JSON object, read with the
// settings the service uses, or nothing (nesting past the stack limit included, which the service
// refuses as it refuses any other body that is not an object).
#pragma once

#include <json/reader.h>
#include <memory>
#include <optional>
#include <string>

namespace fuzzcheck {

inline std::optional<Json::Value> jsonBody(const uint8_t* data, size_t size) {
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* text = reinterpret_cast<const char*>(data);
    Json::Value value;
    std::string errors;
    try {
        if (!reader->parse(text, text + size, &value, &errors) || !value.isObject())
            return std::nullopt;
    } catch (const Json::Exception&) {
        return std::nullopt;
    }
    return value;
}

} // namespace fuzzcheck
