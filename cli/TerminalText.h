// Texts for the terminal. Names come from the other device or the file
// system; their control characters are shown escaped so that a name cannot
// move the cursor, clear the screen or fake a line of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace trivane::cli {

// UTF-8 of `name` with "\" doubled, \n \r \t as such, other C0 characters and
// DEL as \xNN and C1 characters as \uNNNN.
std::string escapeForTerminal(const std::wstring& name);

// 1536 -> "1.5 KiB"; below 1 KiB in bytes ("512 B").
std::string formatBytes(uint64_t bytes);

// 75 s -> "1:15", 3725 s -> "1:02:05".
std::string formatDuration(std::chrono::seconds duration);

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

} // namespace trivane::cli
