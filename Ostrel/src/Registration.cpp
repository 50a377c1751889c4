// Self-registration, as run by regsvr32: the handler's class and its place in the context menu
// of every file-system object, all under HKEY_CLASSES_ROOT.
#include "Module.h"

#include <cstdio>
#include <cwchar>
#include <objbase.h>
#include <olectl.h>
#include <string>

namespace {

constexpr wchar_t className[] = L"Trivane.FileContextMenuExt Class";
// COM then calls each object on the single-threaded apartment it was created in, which suits a
// handler whose path list has no lock.
constexpr wchar_t threadingModel[] = L"Apartment";
constexpr wchar_t shellClass[] = L"AllFileSystemObjects";
constexpr wchar_t handlerName[] = L"Trivane";

// Builds every key path once from the class id, so registering and unregistering work on the same
// keys.
struct RegistryPaths {
    // A GUID in braces takes 38 characters, 39 with its terminator.
    wchar_t clsidText[40];
    wchar_t classKey[MAX_PATH];
    wchar_t serverKey[MAX_PATH];
    wchar_t handlerKey[MAX_PATH];

    RegistryPaths() {
        StringFromGUID2(ostrel::handlerClsid, clsidText, ARRAYSIZE(clsidText));
        swprintf(classKey, MAX_PATH, L"CLSID\\%ls", clsidText);
        swprintf(serverKey, MAX_PATH, L"CLSID\\%ls\\InprocServer32", clsidText);
        // Gives AllFileSystemObjects\shellex\ContextMenuHandlers\Trivane.
        swprintf(handlerKey, MAX_PATH, L"%ls\\shellex\\ContextMenuHandlers\\%ls", shellClass, handlerName);
    }
};

// Creates or opens the key and sets one string value (the default one when name is null).
LONG setString(const wchar_t* keyPath, const wchar_t* name, const wchar_t* data) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    // The size of a REG_SZ value is in bytes and includes the terminator: "Apartment" has 9
    // characters, so (9 + 1) * 2 = 20.
    const auto bytes = static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t));
    result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
    return result;
}

// The DLL's own path; 0 or the error when it cannot be read whole.
DWORD ownPath(wchar_t (&path)[MAX_PATH]) {
    const DWORD length = GetModuleFileNameW(ostrel::moduleHandle(), path, MAX_PATH);
    // A length equal to the buffer size means the path was cut. The fallback error covers the case
    // where no last error was set, since 0 would read as success to the callers.
    if (length == 0 || length == MAX_PATH) {
        const DWORD error = GetLastError();
        return error ? error : ERROR_INSUFFICIENT_BUFFER;
    }
    return 0;
}

// Deletes a key and everything below it.
bool deleteTree(std::wstring& path) {
    // RegDeleteKeyW refuses a key that has subkeys, so this first try settles only leaf keys;
    // others go on to the loop below.
    if (RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str()) == ERROR_SUCCESS) {
        return true;
    }
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        std::fputs("Key not found.\n", stdout);
        // A missing key counts as deleted, so unregistering twice still succeeds.
        return true;
    }
    if (opened != ERROR_SUCCESS) {
        std::fputs("Error opening key.\n", stdout);
        return false;
    }
    const size_t length = path.size();
    if (path.back() != L'\\') {
        path += L'\\';
    }
    bool deleted = true;
    for (;;) {
        wchar_t subkey[MAX_PATH];
        DWORD subkeyLength = MAX_PATH;
        // The index stays 0 because each pass deletes the subkey it found and the next one moves
        // up; a rising index would skip some. For the same reason a failed deletion must end the
        // loop, or it would find that subkey forever.
        if (RegEnumKeyExW(key, 0, subkey, &subkeyLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        std::wstring child = path + subkey;
        if (!deleteTree(child)) {
            deleted = false;
            break;
        }
    }
    // Takes off the added backslash, so the last delete names the key itself and the caller gets
    // its string back unchanged.
    path.resize(length);
    RegCloseKey(key);
    return deleted && RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str()) == ERROR_SUCCESS;
}

} // namespace

STDAPI DllRegisterServer() {
    wchar_t modulePath[MAX_PATH];
    if (const DWORD error = ownPath(modulePath)) {
        return HRESULT_FROM_WIN32(error);
    }
    const RegistryPaths paths;
    LONG result = setString(paths.classKey, nullptr, className);
    if (result == ERROR_SUCCESS) {
        result = setString(paths.serverKey, nullptr, modulePath);
    }
    if (result == ERROR_SUCCESS) {
        result = setString(paths.serverKey, L"ThreadingModel", threadingModel);
    }
    if (result == ERROR_SUCCESS) {
        // Written last, so the shell finds the menu entry only after the class it points to is
        // complete. An earlier failure skips this step and leaves the keys already written in
        // place.
        result = setString(paths.handlerKey, nullptr, paths.clsidText);
    }
    return HRESULT_FROM_WIN32(result);
}

STDAPI DllUnregisterServer() {
    wchar_t modulePath[MAX_PATH];
    if (const DWORD error = ownPath(modulePath)) {
        return HRESULT_FROM_WIN32(error);
    }
    const RegistryPaths paths;
    // The server key needs no entry of its own, as it lies below classKey and goes with that tree.
    for (const wchar_t* tree : {paths.classKey, paths.handlerKey}) {
        std::wstring path = tree;
        if (!deleteTree(path)) {
            return SELFREG_E_CLASS;
        }
    }
    return S_OK;
}
