#include "task/Hooks.h"

#include <cstdio>

namespace Moravel {

namespace {
LogHandler textLog;
WideLogHandler wideLog;
EventHandler eventSink;
std::function<void(const char*)> errorOutput;
std::string currentApiKey;
} // namespace

std::string appName;
std::string appVersion;
std::string osVersion;
std::string deviceLanguage;

void setLogHandlers(LogHandler text, WideLogHandler wideText) {
    textLog = std::move(text);
    wideLog = std::move(wideText);
}

void setErrorOutput(std::function<void(const char* text)> output) {
    errorOutput = std::move(output);
}

void writeError(const std::string& text) {
    const std::string masked = maskCapabilities(text);
    if (errorOutput)
        errorOutput(masked.c_str());
    else
        std::fputs(masked.c_str(), stderr);
}

void setEventHandler(EventHandler handler) {
    eventSink = std::move(handler);
}

void setApiKey(const char* key) {
    currentApiKey = key ? key : "";
}

std::string apiKey() {
    return currentApiKey;
}

bool logEnabled() {
    return static_cast<bool>(textLog);
}

namespace {

// Tokens are long runs of URL-safe characters; shorter runs after these markers are
// ordinary paths ("/k/" of a six-digit key page) and stay readable.
template <class Text> Text maskAfterMarkers(Text text) {
    using Char = typename Text::value_type;
    constexpr size_t shortestToken = 16;
    const auto tokenChar = [](Char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
               c == '_';
    };
    for (const char* marker : {"/store/", "/files/", "/k/"}) {
        const Text pattern(marker, marker + std::char_traits<char>::length(marker));
        for (size_t at = text.find(pattern); at != Text::npos; at = text.find(pattern, at + 1)) {
            const size_t begin = at + pattern.size();
            size_t end = begin;
            while (end < text.size() && tokenChar(text[end]))
                ++end;
            if (end - begin >= shortestToken)
                text.replace(begin, end - begin, Text(3, Char('*')));
        }
    }
    return text;
}

} // namespace

std::string maskCapabilities(std::string text) {
    return maskAfterMarkers(std::move(text));
}

std::wstring maskCapabilities(std::wstring text) {
    return maskAfterMarkers(std::move(text));
}

void logMessage(const char* text) {
    if (textLog && text)
        textLog(0, maskCapabilities(text).c_str());
}

void logMessage(const std::string& text) {
    logMessage(text.c_str());
}

void logMessageW(const wchar_t* text) {
    if (wideLog && text)
        wideLog(0, maskCapabilities(std::wstring(text)).c_str());
}

void trackEvent(const char* category, const char* action, const char* label, int value) {
    if (eventSink)
        eventSink(category, action, label, value);
}

} // namespace Moravel
