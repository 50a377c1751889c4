// Received names come from the other device and are outside input: they are
// split into plain components and refused when any could lead outside the
// destination folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Moravel {

// How the local file system reads a name. On Windows ":" places a name on a
// drive ("C:x.txt") or in a stream of another file ("f.txt:s"); elsewhere it is
// an ordinary character, as in "12:00.log".
enum class NameRules { Posix, Windows };

#ifdef _WIN32
inline constexpr NameRules nativeNameRules = NameRules::Windows;
#else
inline constexpr NameRules nativeNameRules = NameRules::Posix;
#endif

// The components of a received name ("/" and "\" both separate; empty and "."
// components are dropped). nullopt when the name is refused: a ".." component,
// NUL or another control character, nothing left at all, or under Windows rules
// any ":" (a drive or stream position).
std::optional<std::vector<std::wstring>> splitReceivedName(const std::wstring& name,
                                                           NameRules rules = nativeNameRules);

// Why a received name gets no place under the destination folder.
enum class NameRefusal {
    None,   // written under the destination folder
    Unsafe, // refused by splitReceivedName: it could lead elsewhere or is no name at all
    Hidden, // its first component starts with "." (".ssh/authorized_keys", ".bashrc"): a
            // sender could plant settings or keys when the folder is a home folder. Deeper
            // hidden components ("project/.git/HEAD") are plain names.
};

NameRefusal receivedNameRefusal(const std::wstring& name, bool allowHidden,
                                NameRules rules = nativeNameRules);

} // namespace Moravel
