/*
 * Reads members out of parsed JSON, adds members to requests, and turns text into values and back.
 * The readers share one pattern: member() looks the name up, an absent or unsuitable value gives
 * the caller's fallback, and an explicit null gives empty text, zero or false instead. Wide text
 * passes through the UTF-8 converters, since JsonCpp holds narrow strings.
 */
#include "net/Json.h"

#include <boost/locale/encoding_utf.hpp>

namespace Moravel {

namespace {
const Json::Value* member(const Json::Value& object, const char* name) {
    // find() raises an error on a value that is neither object nor null, so an array or a number
    // must read as having no members.
    if (!object.isObject())
        return nullptr;
    return object.find(name, name + std::char_traits<char>::length(name));
}
} // namespace

std::string toUtf8(const std::wstring& text) {
    return boost::locale::conv::utf_to_utf<char>(text);
}

std::wstring fromUtf8(const std::string& text) {
    return boost::locale::conv::utf_to_utf<wchar_t>(text);
}

std::string getString(const Json::Value& object, const char* name, const char* fallback) {
    const Json::Value* value = member(object, name);
    if (!value)
        return fallback ? fallback : "";
    if (value->isNull())
        return {};
    if (value->isString() || value->isNumeric() || value->isBool())
        return value->asString();
    return fallback ? fallback : "";
}

std::wstring getWString(const Json::Value& object, const char* name, const wchar_t* fallback) {
    const Json::Value* value = member(object, name);
    // The types are tested here because getString takes a narrow fallback; past this test it can
    // only convert, and null comes out as empty text.
    if (!value || !(value->isNull() || value->isString() || value->isNumeric() || value->isBool()))
        return fallback ? fallback : L"";
    return fromUtf8(getString(object, name, ""));
}

int getInt(const Json::Value& object, const char* name, int fallback) {
    const Json::Value* value = member(object, name);
    if (!value)
        return fallback;
    if (value->isNull())
        return 0;
    // Fractions are cut and numbers outside int refused: 2.9 gives 2, while 3000000000 gives the
    // fallback, as does a number written as a string.
    if (value->isConvertibleTo(Json::intValue) && (value->isNumeric() || value->isBool()))
        return value->asInt();
    return fallback;
}

int64_t getInt64(const Json::Value& object, const char* name, int64_t fallback) {
    const Json::Value* value = member(object, name);
    if (!value)
        return fallback;
    if (value->isNull())
        return 0;
    if (value->isInt64() || (value->isDouble() && value->isConvertibleTo(Json::intValue)) || value->isBool())
        return value->asInt64();
    // Reached by fractions beyond the range of int: 3000000000.5 becomes 3000000000. The bounds
    // stay inside int64_t, as converting a double outside it is undefined.
    if (value->isDouble() && value->asDouble() >= -9.2e18 && value->asDouble() <= 9.2e18)
        return static_cast<int64_t>(value->asDouble());
    return fallback;
}

bool getBool(const Json::Value& object, const char* name, bool fallback) {
    const Json::Value* value = member(object, name);
    if (!value)
        return fallback;
    if (value->isNull())
        return false;
    if (value->isConvertibleTo(Json::booleanValue) && (value->isBool() || value->isNumeric()))
        return value->asBool();
    return fallback;
}

void setString(Json::Value& object, const char* name, const std::string& value) {
    // An empty value leaves the object as it was, so a member set earlier stays.
    if (!value.empty())
        object[name] = value;
}

void setWString(Json::Value& object, const char* name, const std::wstring& value) {
    if (!value.empty())
        object[name] = toUtf8(value);
}

void setCString(Json::Value& object, const char* name, const char* value) {
    // Only null is left out; an empty text is written.
    if (value)
        object[name] = value;
}

void setInt64(Json::Value& object, const char* name, int64_t value) {
    object[name] = Json::Int64(value);
}

std::string urlEscape(const std::wstring& text) {
    return urlEscape(std::string_view(toUtf8(text)));
}

std::string urlEscape(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps bytes above 0x7F from turning negative, which would put c >> 4 outside
    // the table: C3 A9, the UTF-8 of é, becomes %C3%A9.
    for (unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string writeCompact(const Json::Value& value) {
    // Scalars have size 0 as well, so a bare number or text also gives "", like an empty array.
    if (value.size() == 0)
        return {};
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    // Comments kept from a parsed reply would break the line, or hide the value behind a "//".
    builder["commentStyle"] = "None";
    return Json::writeString(builder, value) + "\n";
}

bool parseJson(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Parsed apart so that `out` keeps its old value on failure.
    Json::Value parsed;
    // JsonCpp throws rather than fails on some input, such as nesting past its depth limit.
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors))
            return false;
    } catch (const Json::Exception&) {
        return false;
    }
    out = std::move(parsed);
    return true;
}

} // namespace Moravel
