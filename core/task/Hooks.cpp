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
    if (errorOutput)
        errorOutput(text.c_str());
    else
        std::fputs(text.c_str(), stderr);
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

void logMessage(const char* text) {
    if (textLog && text)
        textLog(0, text);
}

void logMessage(const std::string& text) {
    logMessage(text.c_str());
}

void logMessageW(const wchar_t* text) {
    if (wideLog && text)
        wideLog(0, text);
}

void trackEvent(const char* category, const char* action, const char* label, int value) {
    if (eventSink)
        eventSink(category, action, label, value);
}

} // namespace Moravel
