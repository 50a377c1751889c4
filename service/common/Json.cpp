#include "common/Json.h"

#include "parse/Utf8.h"

#include <chrono>
#include <json/reader.h>
#include <json/writer.h>
#include <memory>

namespace trivane::service {

std::optional<Json::Value> parseJsonObject(const std::string& text, size_t maxValues) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return Json::Value(Json::objectValue);
    // Parsed, each value costs a hundred bytes and more: a body of tiny values would cost a
    // hundred times its size.
    if (jsonValueBound(text) > maxValues)
        return std::nullopt;
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // Past the nesting limit the reader throws instead of failing.
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors) || !value.isObject())
            return std::nullopt;
    } catch (const Json::Exception&) {
        return std::nullopt;
    }
    return value;
}

std::string writeJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // The writer turns some ill-formed UTF-8 into other characters (past U+10FFFF into U+10000).
    return Json::writeString(builder, repairedTexts(value));
}

} // namespace trivane::service
