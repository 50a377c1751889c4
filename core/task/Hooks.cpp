#include "task/Hooks.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace Moravel {

namespace {

// A hook that workers call while the application may replace it: a call holds the hook for
// reading, so a replacement waits until the calls under way have returned, and no call ever sees
// a function that is being replaced or destroyed. A hook must not replace itself.
template <class Function> class GuardedHook {
public:
    void set(Function function) {
        std::unique_lock lock(mutex_);
        function_ = std::move(function);
    }
    bool isSet() const {
        std::shared_lock lock(mutex_);
        return static_cast<bool>(function_);
    }
    // Calls the hook when one is set; false when none is.
    template <class... Arguments> bool call(Arguments&&... arguments) const {
        std::shared_lock lock(mutex_);
        if (!function_)
            return false;
        function_(std::forward<Arguments>(arguments)...);
        return true;
    }

private:
    mutable std::shared_mutex mutex_;
    Function function_;
};

struct ProcessHooks {
    GuardedHook<LogHandler> textLog;
    GuardedHook<WideLogHandler> wideLog;
    GuardedHook<EventHandler> eventSink;
    GuardedHook<std::function<void(const char*)>> errorOutput;
};

// Never destroyed: a worker that still runs while the process exits finds its hooks intact
// instead of objects that static destruction has already taken down.
ProcessHooks& hooks() {
    static ProcessHooks* const process = new ProcessHooks();
    return *process;
}

std::string currentApiKey;

} // namespace

std::string appName;
std::string appVersion;
std::string osVersion;
std::string deviceLanguage;

void setLogHandlers(LogHandler text, WideLogHandler wideText) {
    hooks().textLog.set(std::move(text));
    hooks().wideLog.set(std::move(wideText));
}

void setErrorOutput(std::function<void(const char* text)> output) {
    hooks().errorOutput.set(std::move(output));
}

void writeError(const std::string& text) {
    const std::string masked = maskCapabilities(text);
    if (!hooks().errorOutput.call(masked.c_str()))
        std::fputs(masked.c_str(), stderr);
}

void setEventHandler(EventHandler handler) {
    hooks().eventSink.set(std::move(handler));
}

void setApiKey(const char* key) {
    currentApiKey = key ? key : "";
}

std::string apiKey() {
    return currentApiKey;
}

bool logEnabled() {
    return hooks().textLog.isSet();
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
    if (text && hooks().textLog.isSet())
        hooks().textLog.call(0, maskCapabilities(text).c_str());
}

void logMessage(const std::string& text) {
    logMessage(text.c_str());
}

void logMessageW(const wchar_t* text) {
    if (text && hooks().wideLog.isSet())
        hooks().wideLog.call(0, maskCapabilities(std::wstring(text)).c_str());
}

void trackEvent(const char* category, const char* action, const char* label, int value) {
    hooks().eventSink.call(category, action, label, value);
}

} // namespace Moravel
