/*
 * Feeds header texts to the Range and Content-Range parsers and checks both the verdict and the
 * numbers that come out, then does the same for the plain decimal parser and the formatter. Rows
 * marked invalid carry filler numbers, which are not compared because the parser returns nothing
 * to compare them with. The inputs sit mainly at the 64-bit limit, at open ends and at malformed
 * syntax.
 */
#include "channel/ByteRange.h"

#include <gtest/gtest.h>

namespace {

using Moravel::parseContentRange;
using Moravel::parseRange;

// Equal to 2^64 - 1, the last value that must still parse. The same digits ending in 616 must be
// refused, not wrapped to 0.
constexpr uint64_t max64 = 18446744073709551615ull;

TEST(ChannelRange, RangeHeadersParseOrAreRefused) {
    struct Case {
        const char* text;
        bool valid;
        uint64_t start;
        std::optional<uint64_t> end;
    } cases[] = {
        {"bytes=1000-", true, 1000, std::nullopt},
        {"bytes=0-99", true, 0, 99},
        {" bytes=5- ", true, 5, std::nullopt},
        {"bytes=18446744073709551615-", true, max64, std::nullopt},
        {"bytes=18446744073709551616-", false, 0, std::nullopt},
        {"bytes=1-18446744073709551616", false, 0, std::nullopt},
        {"bytes=-500", false, 0, std::nullopt},
        {"bytes=1-2,4-5", false, 0, std::nullopt},
        {"bytes=+1-", false, 0, std::nullopt},
        {"items=1-", false, 0, std::nullopt},
        {"", false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = parseRange(c.text);
        ASSERT_EQ(range.has_value(), c.valid) << c.text;
        if (range) {
            EXPECT_EQ(range->start, c.start) << c.text;
            EXPECT_EQ(range->end, c.end) << c.text;
        }
    }
}

TEST(ChannelRange, ContentRangeHeadersParseOrAreRefused) {
    struct Case {
        const char* text;
        bool valid;
        uint64_t start;
        // The number after the dash exactly as written: "1000-5000/5000" gives 5000, not 4999.
        std::optional<uint64_t> second;
        // Empty when the slash part is absent and also when it is "*". A total that overflows
        // refuses the whole header.
        std::optional<uint64_t> total;
    } cases[] = {
        {"bytes 1000-5000/5000", true, 1000, 5000, 5000},
        {"bytes 4096-", true, 4096, std::nullopt, std::nullopt},
        {"bytes 4096-4999/*", true, 4096, 4999, std::nullopt},
        {"bytes 0-1 trailing text", true, 0, 1, std::nullopt},
        {"bytes 4294967296-4294968296/4294968296", true, 4294967296ull, 4294968296ull, 4294968296ull},
        {"bytes 18446744073709551616-", false, 0, std::nullopt, std::nullopt},
        {"bytes 1-2/99999999999999999999", false, 0, std::nullopt, std::nullopt},
        {"bytes */5000", false, 0, std::nullopt, std::nullopt},
        {"bytes=1-2/3", false, 0, std::nullopt, std::nullopt},
        {"", false, 0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = parseContentRange(c.text);
        ASSERT_EQ(range.has_value(), c.valid) << c.text;
        if (range) {
            EXPECT_EQ(range->start, c.start) << c.text;
            EXPECT_EQ(range->second, c.second) << c.text;
            EXPECT_EQ(range->total, c.total) << c.text;
        }
    }
}

TEST(ChannelRange, DecimalsAreStrictAndFormattedInFull) {
    EXPECT_EQ(Moravel::parseDecimal("904"), 904u);
    EXPECT_EQ(Moravel::parseDecimal("18446744073709551615"), max64);
    // Trailing text refuses the input too: "12 34" must not come back as 12.
    for (const char* bad : {"18446744073709551616", "-1", "1e3", "0x10", "", " ", "12 34"})
        EXPECT_FALSE(Moravel::parseDecimal(bad).has_value()) << bad;
    // The second argument is printed twice, after the dash and as the total.
    EXPECT_EQ(Moravel::formatContentRange(4294967296ull, 4294968296ull),
              "bytes 4294967296-4294968296/4294968296");
}

} // namespace
