// Feeds arbitrary text as a service reply through the core's JSON reading: the
// tolerant field readers must answer for any value of any type, and text
// conversions must settle after one pass.
#include "net/Json.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void readEveryWay(const Json::Value& object, const char* name) {
    (void)Moravel::getString(object, name, "x");
    (void)Moravel::getInt(object, name, 7);
    (void)Moravel::getInt64(object, name, 7);
    (void)Moravel::getBool(object, name, true);
    const std::wstring wide = Moravel::getWString(object, name, L"x");
    const std::string narrow = Moravel::toUtf8(wide);
    if (Moravel::fromUtf8(narrow) != wide)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Ill-formed UTF-8 is dropped once; what remains converts back and forth unchanged.
    const std::wstring wide = Moravel::fromUtf8(text);
    const std::string narrow = Moravel::toUtf8(wide);
    if (Moravel::fromUtf8(narrow) != wide || Moravel::toUtf8(Moravel::fromUtf8(narrow)) != narrow)
        std::abort();

    Json::Value reply;
    if (!Moravel::parseJson(text, reply))
        return 0;
    if (reply.isObject()) {
        for (const std::string& name : reply.getMemberNames())
            readEveryWay(reply, name.c_str());
        // What the core writes, it reads back as the same value.
        const std::string written = Moravel::writeCompact(reply);
        Json::Value again;
        if (!written.empty() && (!Moravel::parseJson(written, again) || again != reply))
            std::abort();
    }
    readEveryWay(reply, "key"); // a reply that is not an object reads as fallbacks
    return 0;
}
