// The hand-off block: a named piece of shared memory through which the file-manager entry hands
// the chosen paths to the running program. At offset 0 it holds the paths as UTF-16 text joined
// with ";" and ended by a UTF-16 NUL; nothing else. One file per operating system implements it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace trivane::platform::SharedBlock {

inline constexpr char baseName[] = "TrivaneMap";
inline constexpr std::size_t size = 26000;
// Longest text that fits together with its terminator.
inline constexpr std::size_t longestText = size / sizeof(char16_t) - 1;

// The name of this user's block as the operating system knows it.
std::string systemName();

// Creates the block (or reuses this user's existing one) and writes `text` and its terminator at
// offset 0. Refuses a text longer than `longestText`. On failure returns false and says why in
// `error`.
bool write(const std::u16string& text, std::string* error = nullptr);

// The text at offset 0 up to its terminator (or the end of the block); nothing when there is no
// block of this user. On Windows a block of another size or without a terminator is refused too.
std::optional<std::u16string> read();

// Removes the block; later reads find nothing. A Windows block lives on while any process holds
// it (the Explorer extension does until its next hand-off): its text is emptied instead.
void remove();

} // namespace trivane::platform::SharedBlock
