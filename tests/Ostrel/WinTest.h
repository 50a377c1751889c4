// A very small test runner for the programs that run under Wine: named test functions, checks
// that report file, line and values, and the closing line "N passed, N failed, N checked for form only".
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace wintest {

struct Test {
    const char* name;
    void (*run)();
};

inline std::vector<Test>& tests() {
    static std::vector<Test> all;
    return all;
}

inline int& failedChecks() {
    static int count = 0;
    return count;
}

// Set by a test that could only check the form of what it found, with nothing known to compare it
// with; it is counted on its own rather than as passed.
inline bool& formOnly() {
    static bool set = false;
    return set;
}
inline void checkedForFormOnly() {
    formOnly() = true;
}

struct Registration {
    Registration(const char* name, void (*run)()) { tests().push_back({name, run}); }
};

inline std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

// Long texts are shown by their start and length.
inline std::string describe(const std::string& value) {
    if (value.size() <= 120) {
        return "\"" + value + "\"";
    }
    return "\"" + value.substr(0, 100) + "...\" (" + std::to_string(value.size()) + " bytes)";
}
inline std::string describe(const std::wstring& value) {
    return describe(narrow(value));
}
inline std::string describe(const wchar_t* value) {
    return value ? describe(std::wstring(value)) : "null";
}
inline std::string describe(const char* value) {
    return value ? describe(std::string(value)) : "null";
}
inline std::string describe(bool value) {
    return value ? "true" : "false";
}
template <typename T>
requires std::is_integral_v<T> || std::is_enum_v<T> std::string describe(T value) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld (0x%llx)", static_cast<long long>(value),
                  static_cast<unsigned long long>(value));
    return text;
}

inline void fail(const char* file, int line, const std::string& what) {
    ++failedChecks();
    std::printf("  %s:%d: %s\n", file, line, what.c_str());
}

// Runs every test (or the one named on the command line) and prints the closing line.
inline int runAll(const char* only = nullptr) {
    int passed = 0, failed = 0, form = 0;
    for (const auto& test : tests()) {
        if (only && std::string(only) != test.name) {
            continue;
        }
        const int before = failedChecks();
        formOnly() = false;
        std::printf("[ RUN  ] %s\n", test.name);
        std::fflush(stdout);
        test.run();
        const bool ok = failedChecks() == before;
        std::printf("[ %s ] %s\n", !ok ? "FAIL" : formOnly() ? "FORM" : " OK ", test.name);
        ++(!ok ? failed : formOnly() ? form : passed);
    }
    std::printf("%d passed, %d failed, %d checked for form only\n", passed, failed, form);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

} // namespace wintest

#define WT_CONCAT2(a, b) a##b
#define WT_CONCAT(a, b) WT_CONCAT2(a, b)
#define TEST(name)                                                                                           \
    static void name();                                                                                      \
    static const wintest::Registration WT_CONCAT(registration_, name)(#name, name);                          \
    static void name()

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            wintest::fail(__FILE__, __LINE__, "CHECK(" #condition ")");                                      \
        }                                                                                                    \
    } while (0)

// `context` names the table row a check belongs to.
#define CHECK_EQ_IN(context, actual, expected)                                                               \
    do {                                                                                                     \
        const auto& actualValue = (actual);                                                                  \
        const auto& expectedValue = (expected);                                                              \
        if (!(actualValue == expectedValue)) {                                                               \
            wintest::fail(__FILE__, __LINE__,                                                                \
                          std::string(context) + ": " #actual " is " + wintest::describe(actualValue) +      \
                              ", expected " + wintest::describe(expectedValue));                             \
        }                                                                                                    \
    } while (0)

#define CHECK_EQ(actual, expected) CHECK_EQ_IN("", actual, expected)
