// Feeds arbitrary bytes as a name the other device sent (a received file's
// name, or a folder it asks to list) through the checks that turn it into a
// local path: whatever is accepted must stay beneath the folder.
#include "BeneathFolder.h"
#include "engine/ReceivedName.h"
#include "mydevice/SharedFolder.h"
#include "net/Json.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string folder = "/srv/in box";

void requireBeneath(const std::vector<std::wstring>& components) {
    std::wstring joined = Moravel::fromUtf8(folder);
    for (const std::wstring& component : components) {
        if (component.find(L'\\') != std::wstring::npos)
            std::abort();
        joined += L"/" + component;
    }
    if (!fuzzcheck::beneath(folder, Moravel::toUtf8(joined)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring name = Moravel::fromUtf8(bytes);

    if (const auto components = Moravel::splitReceivedName(name)) {
        if (components->empty())
            std::abort();
        requireBeneath(*components);
    }

    if (const auto components = Moravel::sharedPathComponents(name)) {
        const std::wstring joined = Moravel::joinShared(Moravel::fromUtf8(folder + "//"), *components);
        const std::string native = Moravel::toUtf8(joined);
        if (components->empty() ? native != folder : !fuzzcheck::beneath(folder, native))
            std::abort();
    }
    return 0;
}
