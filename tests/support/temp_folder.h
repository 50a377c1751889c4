// A private temporary folder (0700), removed with everything in it when the
// object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempFolder {
public:
    // `<temporary folder>/<prefix>-XXXXXX`; throws when it cannot be made.
    explicit TempFolder(const std::string& prefix = "trivane-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;
};

} // namespace test_support
