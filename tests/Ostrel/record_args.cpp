// Stands in for the program: writes what follows the program name on its command line, as
// UTF-16, to a file named after itself with ".args" appended, then exits.
#include <windows.h>

#include <string>

int main() {
    const wchar_t* line = GetCommandLineW();
    // The program name is either quoted or ends at the first blank.
    if (*line == L'"') {
        for (++line; *line && *line != L'"'; ++line) {
        }
        if (*line) {
            ++line;
        }
    } else {
        while (*line && *line != L' ' && *line != L'\t') {
            ++line;
        }
    }
    while (*line == L' ' || *line == L'\t') {
        ++line;
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring recordPath = std::wstring(self) + L".args";
    const std::wstring arguments = line;
    // Written under a temporary name and renamed, so a reader never sees half a record.
    const std::wstring partPath = recordPath + L".part";
    HANDLE file = CreateFileW(partPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    WriteFile(file, arguments.data(), static_cast<DWORD>(arguments.size() * sizeof(wchar_t)), &written,
              nullptr);
    CloseHandle(file);
    return MoveFileExW(partPath.c_str(), recordPath.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
