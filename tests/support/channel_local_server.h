// The shared local server on a free loopback-reachable port for the length of a
// test, and a wait for a path to be offered on it.
#pragma once

#include <gtest/gtest.h>
#include <string>

namespace channel_testing {

class LocalServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Waits until a passive operation offers `path`; false after a few seconds.
    static bool waitRegistered(const std::string& path);
    std::string url(const std::string& path) const;

    uint16_t port = 0;
};

} // namespace channel_testing
