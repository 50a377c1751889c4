/*
 * Splits a requested path into components and joins components to the shared folder's path. Paths
 * of nothing but separators and "." parts are settled here as an empty list; the rest is left to
 * splitReceivedName, whose answer is returned as it is.
 */
#include "mydevice/SharedFolder.h"

#include "engine/ReceivedName.h"

namespace Moravel {

std::optional<std::vector<std::wstring>> sharedPathComponents(const std::wstring& requested) {
    // Only separators and "." components: the shared folder itself.
    bool onlySeparators = true;
    for (size_t i = 0; i < requested.size(); ++i) {
        const wchar_t c = requested[i];
        const bool separator = c == L'/' || c == L'\\';
        // A dot counts only as a whole component: "/./" passes, while ".." or ".a" ends the loop.
        const bool dotComponent =
            c == L'.' && (i == 0 || requested[i - 1] == L'/' || requested[i - 1] == L'\\') &&
            (i + 1 == requested.size() || requested[i + 1] == L'/' || requested[i + 1] == L'\\');
        if (!separator && !dotComponent) {
            onlySeparators = false;
            break;
        }
    }
    if (onlySeparators)
        return std::vector<std::wstring>{};
    return splitReceivedName(requested);
}

std::wstring joinShared(const std::wstring& shared, const std::vector<std::wstring>& components) {
    std::wstring joined = shared;
    // Stops at one character so that a shared folder of "/" keeps its slash.
    while (joined.size() > 1 && (joined.back() == L'/' || joined.back() == L'\\'))
        joined.pop_back();
    for (const std::wstring& component : components) {
        if (joined.empty() || joined.back() != L'/')
            joined += L'/';
        joined += component;
    }
    return joined;
}

} // namespace Moravel
