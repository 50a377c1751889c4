#include "HandOff.h"

#include <cstring>
#include <shellapi.h>

namespace ostrel {

namespace {

void showErrorBox(const wchar_t* text) {
    MessageBoxW(nullptr, text, L"Error", MB_OK | MB_ICONWARNING);
}

void showErrorBox(LONG error) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    showErrorBox(text ? text : L"");
    LocalFree(text);
}

void startProgram(const std::wstring& joined) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, programKey, 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS) {
        showErrorBox(result);
        return;
    }
    // The installer stores the path; reading it this way always ends it with a NUL.
    wchar_t program[512];
    DWORD size = sizeof program;
    result = RegGetValueW(key, nullptr, programPathValue, RRF_RT_REG_SZ, nullptr, program, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        showErrorBox(result);
        return;
    }
    const std::wstring parameters = joined.empty() ? std::wstring() : L"\"" + joined + L"\"";
    ShellExecuteW(nullptr, L"open", program, parameters.c_str(), nullptr, SW_SHOW);
}

} // namespace

HandOffBlock::~HandOffBlock() {
    close();
}

void HandOffBlock::close() {
    if (view_) {
        UnmapViewOfFile(view_);
        view_ = nullptr;
    }
    if (mapping_) {
        CloseHandle(mapping_);
        mapping_ = nullptr;
    }
}

bool HandOffBlock::recreate() {
    close();
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, handOffBlockSize,
                                  handOffBlockName);
    if (!mapping_) {
        return false;
    }
    // Mapping the full size also fails when someone else made a smaller block of that name.
    view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, handOffBlockSize);
    return view_ != nullptr;
}

std::wstring joinPaths(const std::vector<std::wstring>& paths) {
    std::wstring joined;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) {
            joined += L';';
        }
        joined += paths[i];
    }
    return joined;
}

void handOffSelection(const std::vector<std::wstring>& paths, HandOffBlock& block) {
    const std::wstring joined = joinPaths(paths);
    // The program reads the block and its command line alike; a selection that does not fit the
    // block is refused as a whole rather than cut, so no file is silently left out.
    if (joined.size() > longestHandOffText) {
        showErrorBox(L"Too many items are selected to share at once. Please select fewer items.");
        return;
    }
    if (!block.recreate()) {
        return;
    }
    // Hidden windows count: a program closed to the tray is still found.
    if (HWND window = FindWindowW(nullptr, programWindowTitle)) {
        std::memcpy(block.view(), joined.c_str(), (joined.size() + 1) * sizeof(wchar_t));
        PostMessageW(window, handOffMessage, 0, 0);
        SetForegroundWindow(window);
        return;
    }
    startProgram(joined);
}

} // namespace ostrel
