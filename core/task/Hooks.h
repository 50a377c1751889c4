// Process-wide state of the core: log and event sinks, the API key and the
// description texts. The application sets them at start-up, before any task
// runs. The sinks may also be replaced later: a replacement waits until the
// calls of the old sink under way have returned (so a sink must not replace
// itself), and the sinks are never destroyed, not even at exit.
#pragma once

#include <functional>
#include <string>

namespace Moravel {

using LogHandler = std::function<void(int level, const char* text)>;
using WideLogHandler = std::function<void(int level, const wchar_t* text)>;
using EventHandler =
    std::function<void(const char* category, const char* action, const char* label, int value)>;

void setLogHandlers(LogHandler text, WideLogHandler wideText);
// Where the few failures the core writes to standard error go ("curl_easy_perform() failed: ...");
// standard error while it is unset. A program that keeps its standard error for its own messages
// sends them to its log instead.
void setErrorOutput(std::function<void(const char* text)> output);
void writeError(const std::string& text);
void setEventHandler(EventHandler handler);
void setApiKey(const char* key);
std::string apiKey();

// Whether a text log hook is set: callers skip building costly log text otherwise.
bool logEnabled();

// `text` with the tokens of capability links replaced by "***": a stored upload's
// "/store/TOKEN/..." (whoever has it may rewrite the files) and its download link
// ".../k/TOKEN". Every log line passes through it.
std::string maskCapabilities(std::string text);
std::wstring maskCapabilities(std::wstring text);

// Each does nothing while its hook is empty. The level is always 0. The text is
// passed through maskCapabilities first.
void logMessage(const char* text);
void logMessage(const std::string& text);
void logMessageW(const wchar_t* text);
void trackEvent(const char* category, const char* action, const char* label, int value);

// Description texts read by DeviceInfo.
extern std::string appName;
extern std::string appVersion;
extern std::string osVersion;
extern std::string deviceLanguage;

} // namespace Moravel
