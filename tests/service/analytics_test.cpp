// The usage-statistics collector: form-encoded hits are answered, checked and kept in order.
#include "support/service_process.h"

#include "parse/FormEncoding.h"
#include "support/eventually.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <memory>
#include <sqlite3.h>

using namespace servicetest;

namespace {

const std::vector<std::string> kFormHeaders{"Content-Type: application/x-www-form-urlencoded",
                                            "Connection: close"};

// One row of analytics_hits: payload is the body exactly as posted, params the decoded fields as
// an array of [name, value] pairs.
struct StoredHit {
    std::string hitType;
    std::string clientId;
    std::string payload;
    Json::Value params;
};

// Parse errors are not reported to the caller. Empty text gives a null value, over which a loop
// runs zero times.
Json::Value parsed(const std::string& json) {
    Json::Value value;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    reader->parse(json.data(), json.data() + json.size(), &value, nullptr);
    return value;
}

// The hits kept in PostgreSQL, read with its client as one JSON array of rows.
std::vector<StoredHit> storedHitsIn(const std::string& database) {
    // Without the variable the command is plain "psql", found through PATH.
    const char* bin = std::getenv("TRIVANE_TEST_PG_BIN");
    // -A and -t strip alignment and headings, so the whole output is one JSON array. json_agg over
    // an empty table gives NULL, which coalesce turns into '[]'. Ordering by id inside the
    // aggregate keeps the oldest hit first.
    const std::string command = (bin ? std::string(bin) + "/" : std::string()) +
                                "psql -At -c \"SELECT "
                                "coalesce(json_agg(json_build_array(hit_type, client_id, payload, params) "
                                "ORDER BY id), '[]') FROM analytics_hits\" '" +
                                database + "'";
    std::string out;
    if (FILE* rows = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, rows)) > 0;)
            out.append(buffer, n);
        pclose(rows);
    }
    std::vector<StoredHit> hits;
    // The params column arrives as a string holding JSON, so it is parsed a second time.
    for (const auto& row : parsed(out))
        hits.push_back({row[0].asString(), row[1].asString(), row[2].asString(), parsed(row[3].asString())});
    return hits;
}

// The hits the service kept, oldest first, read from its database as another process would.
std::vector<StoredHit> storedHits(const ServiceProcess& service) {
    // A non-empty database() means that the service keeps its hits in PostgreSQL; otherwise they
    // are in the SQLite file in its data folder.
    if (!service.database().empty())
        return storedHitsIn(service.database());
    sqlite3* db = nullptr;
    std::vector<StoredHit> hits;
    // Read-only, so that looking neither creates a missing file nor changes one the service has
    // open.
    if (sqlite3_open_v2((service.dataDir() + "/service.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT hit_type, client_id, payload, params FROM analytics_hits ORDER BY id",
                           -1, &s, nullptr);
        auto text = [&](int i) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
        };
        // The statement is null when preparing fails, for instance because the table does not
        // exist; the result is then empty.
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            Json::Value params;
            const std::string json = text(3);
            std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
            reader->parse(json.data(), json.data() + json.size(), &params, nullptr);
            hits.push_back({text(0), text(1), text(2), params});
        }
        sqlite3_finalize(s);
    }
    // Also needed after a failed open, since SQLite usually hands out a handle even then.
    sqlite3_close(db);
    return hits;
}

// Builds an array of pairs instead of an object, so a comparison also covers the order of the
// fields and repeated names.
Json::Value pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    Json::Value out = Json::arrayValue;
    for (const auto& [name, value] : list) {
        Json::Value pair = Json::arrayValue;
        pair.append(name);
        pair.append(value);
        out.append(pair);
    }
    return out;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// These are seven fields, so whatever a test appends first lands at params[7]. The client id is
// escaped and decodes to "dev 1".
const std::string kCommon = "v=1&tid=UA-000000-1&cid=dev%201&an=Trivane&av=0.9.27"
                            "&aid=com.vellmark.trivane&aiid=com.windows.vending";

} // namespace

TEST(ServiceAnalytics, KeepsAnEventWithEscapedSeparatorsAndUtf8AsOneValueEach) {
    ServiceProcess service;
    // A label holding "&" and "=" and non-ASCII text, each value escaped on its own.
    const std::string body = kCommon + "&t=event&ec=transfer&ea=done&el=a%26b%3Dc%20%C3%BC%E6%97%A5&ev=3";
    HttpResult r = service.request("POST", service.url("/collect"), body, kFormHeaders);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-type"], "image/gif");
    EXPECT_EQ(r.body.substr(0, 6), "GIF89a");

    auto hits = storedHits(service);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].hitType, "event");
    EXPECT_EQ(hits[0].clientId, "dev 1");
    // The payload keeps the escapes as they were sent; only params holds decoded text.
    EXPECT_EQ(hits[0].payload, body);
    EXPECT_EQ(hits[0].params, pairs({{"v", "1"},
                                     {"tid", "UA-000000-1"},
                                     {"cid", "dev 1"},
                                     {"an", "Trivane"},
                                     {"av", "0.9.27"},
                                     {"aid", "com.vellmark.trivane"},
                                     {"aiid", "com.windows.vending"},
                                     {"t", "event"},
                                     {"ec", "transfer"},
                                     {"ea", "done"},
                                     {"el", "a&b=c \xC3\xBC\xE6\x97\xA5"},
                                     {"ev", "3"}}));
}

TEST(ServiceAnalytics, KeepsSessionHitsAndHitsSentBeforeTheDeviceIsKnown) {
    ServiceProcess service;
    const std::string start = kCommon + "&sc=start&t=screenview&cd=Trivane%20Desktop";
    const std::string end = kCommon + "&sc=end&t=screenview&cd=Trivane%20Desktop";
    // The client id, name and version are present but empty, which is accepted; the next test
    // shows that a hit with no cid field at all is refused.
    const std::string early = "v=1&tid=UA-000000-1&cid=&an=&av=&aid=com.vellmark.trivane"
                              "&aiid=com.windows.vending&t=event&ec=task&ea=task_error";
    for (const auto& body : {start, end, early})
        EXPECT_EQ(service.request("POST", service.url("/collect"), body, kFormHeaders).status, 200) << body;

    auto hits = storedHits(service);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].payload, start);
    EXPECT_EQ(hits[0].hitType, "screenview");
    // Index 7 is the first field after the seven in kCommon.
    EXPECT_EQ(hits[1].params[7], pairs({{"sc", "end"}})[0]);
    EXPECT_EQ(hits[2].clientId, "");
}

TEST(ServiceAnalytics, RefusesWhatIsNotAHitAndKeepsNothingOfIt) {
    ServiceProcess service;
    // Malformed hits get 400, those past a size limit 413. The escaped label is 251 two-byte
    // characters, 502 bytes, so the limit of 500 counts bytes and not characters. The last case
    // has four fields plus 125, which makes 129, one more than the 128 allowed.
    const struct {
        const char* why;
        std::string body;
        long status;
    } cases[] = {
        {"no version", "tid=UA-1-1&cid=a&t=event&ec=c&ea=a", 400},
        {"other version", "v=2&tid=UA-1-1&cid=a&t=event&ec=c&ea=a", 400},
        {"no property", "v=1&cid=a&t=event&ec=c&ea=a", 400},
        {"no client", "v=1&tid=UA-1-1&t=event&ec=c&ea=a", 400},
        {"no hit type", "v=1&tid=UA-1-1&cid=a&sc=start", 400},
        {"unknown hit type", "v=1&tid=UA-1-1&cid=a&t=session", 400},
        {"event without action", "v=1&tid=UA-1-1&cid=a&t=event&ec=c", 400},
        {"screen view without screen", "v=1&tid=UA-1-1&cid=a&t=screenview", 400},
        {"cut escape", "v=1&tid=UA-1-1&cid=a&t=event&ec=c&ea=a%4", 400},
        {"escape of no hex digits", "v=1&tid=UA-1-1&cid=a&t=event&ec=c&ea=%zz", 400},
        {"escaped bytes that are not UTF-8", "v=1&tid=UA-1-1&cid=a&t=event&ec=c&ea=%C3%28", 400},
        {"empty body", "", 400},
        {"larger than a hit may be", "v=1&tid=UA-1-1&cid=a&t=event&ec=c&ea=" + std::string(8200, 'x'), 413},
        // Each field to the protocol's length for it, names to 32 bytes, a hit to 128 fields.
        {"action past its 500 bytes", "v=1&tid=UA-1-1&cid=a&t=event&ec=c&ea=" + std::string(501, 'x'), 413},
        {"escaped label past its 500 bytes",
         "v=1&tid=UA-1-1&cid=a&t=event&ec=c&ea=a&el=" + repeated("%C3%BC", 251), 413},
        {"unknown field past 2048 bytes", "v=1&tid=UA-1-1&cid=a&t=pageview&zz=" + std::string(2049, 'x'),
         413},
        {"field name past 32 bytes", "v=1&tid=UA-1-1&cid=a&t=pageview&" + std::string(33, 'n') + "=1", 413},
        {"more fields than a hit has", "v=1&tid=UA-1-1&cid=a&t=pageview" + repeated("&cd1=", 125), 413},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service.request("POST", service.url("/collect"), c.body, kFormHeaders).status, c.status)
            << c.why;
    EXPECT_EQ(service.request("GET", service.url("/collect"), "", {}).status, 404);
    // Checked once after all the cases, so a single refused hit that was stored fails the test.
    EXPECT_TRUE(storedHits(service).empty());
}

TEST(ServiceAnalytics, KeepsFieldsUpToTheirLimits) {
    ServiceProcess service;
    // Sits exactly on several limits at once: a 500-byte action, a 2048-byte field, a 32-byte
    // name, and eight fields plus 120, which makes 128. One more of any of these belongs to the
    // refusals above.
    const std::string body = "v=1&tid=UA-1-1&cid=a&t=event&ec=c&ea=" + std::string(500, 'x') +
                             "&dp=" + std::string(2048, 'p') + "&" + std::string(32, 'n') + "=1" +
                             repeated("&cd1=", 120);
    EXPECT_EQ(service.request("POST", service.url("/collect"), body, kFormHeaders).status, 200);
    EXPECT_EQ(storedHits(service).size(), 1u);
}

// Anyone may post hits: the table keeps the newest ones only, and none past the retention.
TEST(ServiceAnalytics, KeepsOnlyTheNewestHitsAndNoneOlderThanTheRetention) {
    // Small settings make both rules visible within one test: five hits against a maximum of
    // three, and a retention that runs out while the test waits.
    ServiceProcess service(
        {"--analytics-max-hits", "3", "--analytics-retention", "3", "--purge-interval", "0.2"});
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(service
                      .request("POST", service.url("/collect"),
                               "v=1&tid=UA-1-1&cid=a&t=event&ec=c&ea=" + std::to_string(i), kFormHeaders)
                      .status,
                  200);
    auto hits = storedHits(service);
    ASSERT_EQ(hits.size(), 3u);
    // The fields v, tid, cid, t and ec come first, so params[5] is ea and its [1] the value. Hits
    // 1 and 2 were dropped, leaving 3 to 5.
    EXPECT_EQ(hits[0].params[5][1].asString(), "3");
    EXPECT_EQ(hits[2].params[5][1].asString(), "5");
    // Polled, because hits expire with time and the purge runs at its own interval.
    EXPECT_TRUE(testing_support::eventually([&] { return storedHits(service).empty(); }));
}

TEST(FormEncoding, DecodesPairsInOrder) {
    using trivane::service::parseForm;
    // The empty piece between "&&" is skipped, "+" becomes a space while %2B stays a plus, "c"
    // without "=" gets an empty value, and "=v" keeps its empty name.
    auto fields = parseForm("a=1&&b=x+y%2Bz&c&=v&d=");
    ASSERT_TRUE(fields);
    trivane::service::FormFields expected{{"a", "1"}, {"b", "x y+z"}, {"c", ""}, {"", "v"}, {"d", ""}};
    EXPECT_EQ(*fields, expected);
    // Invalid UTF-8 fails the whole form. These bytes would decode to U+D800, which UTF-8 does not
    // allow.
    EXPECT_FALSE(parseForm("a=%ED%A0%80")); // an encoded surrogate
    EXPECT_FALSE(parseForm("a=%C0%AF"));    // an overlong "/"
}
