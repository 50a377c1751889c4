// Handing the selected paths to the program: through the shared block and a window message
// when the program runs, else by starting it with the paths on its command line.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ostrel {

// The agreement with the program's reader.
inline constexpr wchar_t handOffBlockName[] = L"TrivaneMap";
inline constexpr DWORD handOffBlockSize = 26000;
inline constexpr wchar_t programWindowTitle[] = L"Trivane Desktop";
inline constexpr UINT handOffMessage = WM_USER + 0x101;
inline constexpr wchar_t programKey[] = L"SOFTWARE\\Vellmark\\Trivane";
inline constexpr wchar_t programPathValue[] = L"exepath";

// Longest joined text that fits the block together with its terminator.
inline constexpr size_t longestHandOffText = handOffBlockSize / sizeof(wchar_t) - 1;

// The named block, kept by its writer until the next hand-off or the writer's end so that the
// program can still open it after the message arrives.
class HandOffBlock {
public:
    HandOffBlock() = default;
    HandOffBlock(const HandOffBlock&) = delete;
    HandOffBlock& operator=(const HandOffBlock&) = delete;
    ~HandOffBlock();

    // Drops the previous block and creates (or opens) it afresh; false when that fails.
    bool recreate();
    void* view() const { return view_; }

private:
    void close();
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
};

std::wstring joinPaths(const std::vector<std::wstring>& paths);

void handOffSelection(const std::vector<std::wstring>& paths, HandOffBlock& block);

} // namespace ostrel
