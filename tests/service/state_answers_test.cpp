// The transfer server writes its answers' file lists entry by entry: the text must be the one the
// whole answer written as one JSON tree gives, byte for byte, whatever the names hold.
#include "common/Json.h"
#include "transfer/StateAnswers.h"

#include <gtest/gtest.h>

using namespace trivane::service;

// Builds each answer twice from the same entries, once as text through ListText and
// transferAnswerText and once as a Json::Value tree passed to writeJson, and demands equal
// strings. The lists hold zero, one or all ten names, each with passive off and on, so the empty
// list and the separators between entries are covered too. The short answers that carry nothing
// but a state are compared the same way.
TEST(StateAnswers, AListWrittenEntryByEntryIsTheWholeTreesText) {
    // The array holds a NUL before its last letter. Taking sizeof minus one as the length keeps
    // that NUL and drops only the terminator, where a plain C string would end early.
    static constexpr char controls[] = "tab\tnew\nline\x01nul\0x";
    const std::vector<std::string> names = {"plain.txt",
                                            "",
                                            "quote \" and \\ backslash",
                                            std::string(controls, sizeof controls - 1),
                                            "caf\xc3\xa9 \xf0\x9f\x98\x80",
                                            "stray \xff byte",
                                            "cut \xe2\x82",
                                            "surrogate \xed\xa0\x80",
                                            "dir/sub/file",
                                            "</script>&amp;"};
    for (const bool passive : {false, true}) {
        for (const size_t count : {size_t{0}, size_t{1}, names.size()}) {
            Json::Value list(Json::arrayValue);
            ListText text;
            for (size_t i = 0; i < count; ++i) {
                Json::Value entry;
                entry["name"] = names[i];
                entry["size"] = Json::UInt64(i == 3 ? UINT64_MAX : 4096 * i);
                // Optional fields come and go by index: entry 0 has only "sent", entry 1 only a
                // negative "time", entry 2 neither and entry 3 both.
                if (i % 2 == 1)
                    entry["time"] = Json::Int64(i == 1 ? -1 : 1700000000);
                if (i % 3 == 0)
                    entry["sent"] = Json::UInt64(i);
                entry["url"] = "https://{SERVER_IP}/relay/" + std::to_string(i);
                list.append(entry);
                text.add(entry);
            }
            // The bytes c3 28 are not valid UTF-8, so the peer id is tested like the names.
            const std::string peer = passive ? "device \xc3\x28 one" : "d2";
            Json::Value whole;
            whole["state"] = "transfer";
            whole["passive"] = passive;
            whole["peer_device_id"] = peer;
            whole["file"] = list;
            EXPECT_EQ(transferAnswerText(text.finish(), passive, peer), writeJson(whole))
                << count << " entries, passive " << passive;
        }
    }
    for (const char* state : {"fail", "complete", "no_request", "wrong_key"}) {
        Json::Value answer;
        answer["state"] = state;
        EXPECT_EQ(stateAnswerText(state), writeJson(answer));
    }
}
