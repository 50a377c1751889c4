/*
 * Splits a name sent by the peer into path components one character at a time, or refuses it; the
 * refusal check runs the same split first and looks for a leading dot only in what survives it.
 */
#include "engine/ReceivedName.h"

namespace Moravel {

std::optional<std::vector<std::wstring>> splitReceivedName(const std::wstring& name, NameRules rules) {
    std::vector<std::wstring> components;
    std::wstring part;
    const auto finish = [&]() -> bool {
        if (part == L"..")
            return false;
        if (!part.empty() && part != L".")
            components.push_back(part);
        part.clear();
        return true;
    };
    for (wchar_t c : name) {
        if (c == L'/' || c == L'\\') {
            if (!finish())
                return std::nullopt;
            continue;
        }
        if (c < 0x20 || c == 0x7f || (c == L':' && rules == NameRules::Windows))
            return std::nullopt;
        part += c;
    }
    // No separator follows the last part, so it is finished here: "a//./b" gives "a" and "b",
    // while "/" or "." leaves nothing and is refused.
    if (!finish() || components.empty())
        return std::nullopt;
    return components;
}

NameRefusal receivedNameRefusal(const std::wstring& name, bool allowHidden, NameRules rules) {
    const auto components = splitReceivedName(name, rules);
    if (!components)
        return NameRefusal::Unsafe;
    // Both front() calls rely on the split returning at least one component and no empty one.
    if (!allowHidden && components->front().front() == L'.')
        return NameRefusal::Hidden;
    return NameRefusal::None;
}

} // namespace Moravel
