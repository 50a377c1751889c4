// What the Windows test programs share to drive Ostrel.dll as Explorer does: the loaded DLL, a
// selection offered as CF_HDROP, a handler made through the class factory, the program path the
// extension starts, its warning boxes and the record of the stand-in program's arguments.
#pragma once

#include "WinTest.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

namespace harness {

// {C8D2B651-B06E-48C0-B939-3BA869A8F19D}
inline constexpr CLSID handlerClsid = {
    0xc8d2b651, 0xb06e, 0x48c0, {0xb9, 0x39, 0x3b, 0xa8, 0x69, 0xa8, 0xf1, 0x9d}};
inline constexpr wchar_t programKey[] = L"SOFTWARE\\Vellmark\\Trivane";

inline HMODULE dll = nullptr;
inline std::wstring dllPath;
inline std::wstring recorderPath;

template <typename Function> inline Function exported(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}
inline HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** object) {
    return exported<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>("DllGetClassObject")(clsid, iid, object);
}
inline HRESULT canUnloadNow() {
    return exported<HRESULT(WINAPI*)()>("DllCanUnloadNow")();
}

// A data object offering the given paths as CF_HDROP, or refusing every format.
class Selection final : public IDataObject {
public:
    explicit Selection(std::vector<std::wstring> paths, bool offersDrop = true)
        : paths_(std::move(paths)), offersDrop_(offersDrop) {}

    IFACEMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *object = static_cast<IDataObject*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack.
    IFACEMETHODIMP_(ULONG) AddRef() override { return 2; }
    IFACEMETHODIMP_(ULONG) Release() override { return 1; }

    IFACEMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!offersDrop_ || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) {
            return DV_E_FORMATETC;
        }
        size_t characters = 1;
        for (const auto& path : paths_) {
            characters += path.size() + 1;
        }
        HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        auto* text = reinterpret_cast<wchar_t*>(drop + 1);
        for (const auto& path : paths_) {
            std::memcpy(text, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
            text += path.size() + 1;
        }
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    IFACEMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    IFACEMETHODIMP QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    IFACEMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    IFACEMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    IFACEMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    IFACEMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
    IFACEMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    std::vector<std::wstring> paths_;
    bool offersDrop_;
};

// One handler object made through the class factory, as Explorer makes it.
struct Handler {
    IShellExtInit* init = nullptr;
    IContextMenu* menu = nullptr;

    Handler() {
        IClassFactory* factory = nullptr;
        CHECK_EQ(getClassObject(handlerClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        if (factory) {
            CHECK_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)),
                     S_OK);
            factory->Release();
        }
        if (init) {
            CHECK_EQ(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
        }
    }
    ~Handler() {
        if (menu) {
            menu->Release();
        }
        if (init) {
            init->Release();
        }
    }
    HRESULT invoke(const char* verb) {
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof info;
        info.lpVerb = verb;
        return menu->InvokeCommand(&info);
    }
    // Explorer fills both verb fields; the ANSI one must not count when the wide one is a string.
    HRESULT invokeWide(const wchar_t* verb, const char* ansiVerb = "other") {
        CMINVOKECOMMANDINFOEX info = {};
        info.cbSize = sizeof info;
        info.fMask = CMIC_MASK_UNICODE;
        info.lpVerb = ansiVerb;
        info.lpVerbW = verb;
        return menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
    }
};

inline void setProgramPath(const wchar_t* path) {
    if (!path) {
        RegDeleteTreeW(HKEY_CURRENT_USER, programKey);
        return;
    }
    RegSetKeyValueW(HKEY_CURRENT_USER, programKey, L"exepath", REG_SZ, path,
                    static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t)));
}

// Runs `action` on another thread and answers the warning box it shows; returns the box's
// text, or "<no box>" when the action ends without one.
inline std::wstring answerErrorBox(const std::function<void()>& action) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
        action();
        done = true;
    });
    std::wstring text = L"<no box>";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (HWND box = FindWindowW(L"#32770", L"Error")) {
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                wchar_t className[32] = {}, content[512] = {};
                GetClassNameW(child, className, 32);
                if (lstrcmpiW(className, L"Static") == 0 && GetWindowTextW(child, content, 512) > 0) {
                    text = content;
                }
            }
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            break;
        }
        if (done) {
            break;
        }
        Sleep(20);
    }
    worker.join();
    // Trailing line breaks of system texts are not part of what is said.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
        text.pop_back();
    }
    return text;
}

inline std::wstring systemText(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring content = text ? text : L"";
    LocalFree(text);
    while (!content.empty() && (content.back() == L'\n' || content.back() == L'\r')) {
        content.pop_back();
    }
    return content;
}

inline std::wstring recordPath() {
    return recorderPath + L".args";
}

// Waits for record_args.exe to write its record; "<not started>" when it never does.
inline std::wstring recordedArguments() {
    const std::wstring record = recordPath();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        HANDLE file =
            CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            std::wstring content(GetFileSize(file, nullptr) / sizeof(wchar_t), L'\0');
            DWORD read = 0;
            ReadFile(file, content.data(), static_cast<DWORD>(content.size() * sizeof(wchar_t)), &read,
                     nullptr);
            CloseHandle(file);
            DeleteFileW(record.c_str());
            return content;
        }
        Sleep(50);
    }
    return L"<not started>";
}

// Loads the DLL named by the first argument and takes the stand-in program from the second.
inline bool load(const std::wstring& dllArgument, const std::wstring& recorderArgument) {
    recorderPath = recorderArgument;
    dll = LoadLibraryW(dllArgument.c_str());
    if (!dll) {
        std::printf("cannot load %s (error %lu)\n", wintest::narrow(dllArgument).c_str(), GetLastError());
        return false;
    }
    wchar_t loadedPath[MAX_PATH];
    GetModuleFileNameW(dll, loadedPath, MAX_PATH);
    dllPath = loadedPath;
    return true;
}

} // namespace harness
