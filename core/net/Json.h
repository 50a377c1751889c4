// JSON field helpers shared by every task: tolerant readers that fall back on
// absent or mistyped members, and writers that never send an empty text.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Moravel {

std::string getString(const Json::Value& object, const char* name, const char* fallback);
std::wstring getWString(const Json::Value& object, const char* name, const wchar_t* fallback);
int getInt(const Json::Value& object, const char* name, int fallback);
int64_t getInt64(const Json::Value& object, const char* name, int64_t fallback);
bool getBool(const Json::Value& object, const char* name, bool fallback);

void setString(Json::Value& object, const char* name, const std::string& value);
void setWString(Json::Value& object, const char* name, const std::wstring& value);
void setCString(Json::Value& object, const char* name, const char* value);
void setInt64(Json::Value& object, const char* name, int64_t value);

// UTF-8 of `text`, percent-encoded: every byte but letters, digits and "-._~" becomes %XX.
std::string urlEscape(const std::wstring& text);
// The same for bytes taken as they are.
std::string urlEscape(std::string_view bytes);

// UTF-16/32 <-> UTF-8; ill-formed sequences are dropped.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// Compact one-line JSON ending in a newline; "" for an object without members.
std::string writeCompact(const Json::Value& value);
// Parses `text` into `out`; false when it is not JSON.
bool parseJson(const std::string& text, Json::Value& out);

} // namespace Moravel
