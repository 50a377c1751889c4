/*
 * Holds one test that skips itself at once, with a reason.
 */
#include <gtest/gtest.h>

TEST(Skips, ListedWithAReason) {
    GTEST_SKIP() << "this checkout's allow-list names this case";
}
