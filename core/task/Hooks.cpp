#include "task/Hooks.h"

namespace Moravel {

namespace {
LogHandler textLog;
WideLogHandler wideLog;
EventHandler eventSink;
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
