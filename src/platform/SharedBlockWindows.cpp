// The hand-off block on Windows: a named file mapping in the session's namespace, made by the
// Explorer extension and kept open by it until its next hand-off. Plain Win32, no Qt.
#include "SharedBlock.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace trivane::platform::SharedBlock {

namespace {

constexpr wchar_t blockName[] = L"TrivaneMap";
// Not in the SDK headers: the access right that lets the mapping's size be asked.
constexpr DWORD sectionQuery = 0x0001;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct ViewUnmapper {
    void operator()(void* view) const { UnmapViewOfFile(view); }
};
using View = std::unique_ptr<void, ViewUnmapper>;

void setError(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

std::string systemError(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// The size of the mapping, as the system keeps it: the size it was made with, or (Wine) that size
// rounded up to whole pages.
std::optional<ULONGLONG> mappingSize(HANDLE mapping) {
    struct SectionBasicInformation {
        void* base;
        ULONG attributes;
        LARGE_INTEGER size;
    };
    using QuerySection = LONG(NTAPI*)(HANDLE, int, void*, SIZE_T, SIZE_T*);
    static const auto query = reinterpret_cast<QuerySection>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySection")));
    SectionBasicInformation information{};
    if (!query || query(mapping, 0, &information, sizeof information, nullptr) < 0) {
        return std::nullopt;
    }
    return static_cast<ULONGLONG>(information.size.QuadPart);
}

std::vector<BYTE> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD length = 0;
    GetTokenInformation(token, kind, nullptr, 0, &length);
    std::vector<BYTE> data(length);
    if (length == 0 || !GetTokenInformation(token, kind, data.data(), length, &length)) {
        return {};
    }
    return data;
}

// The block's name is open to every process of the session: one that another account made under
// it could feed us paths, or read the ones we write. The maker of an object is its owner, which is
// our account or, for a process running as administrator, the owner its token gives new objects.
// Windows gives every object an owner; Wine leaves it out for objects made without a security
// descriptor, and such a block is taken as ours.
bool isOwnedByUs(HANDLE mapping) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    if (!owner) {
        LocalFree(descriptor);
        return true;
    }
    bool ours = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        const auto user = tokenInformation(token, TokenUser);
        const auto defaultOwner = tokenInformation(token, TokenOwner);
        ours =
            (!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
            (!defaultOwner.empty() &&
             EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner));
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return ours;
}

// Why a mapping under our name is not a block we may use; empty when it is.
std::string refusal(HANDLE mapping) {
    if (!isOwnedByUs(mapping)) {
        return "the hand-off block belongs to another account";
    }
    const auto actual = mappingSize(mapping);
    if (!actual) {
        return systemError("cannot tell the hand-off block's size");
    }
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const ULONGLONG page = system.dwPageSize;
    if (*actual != size && *actual != (size + page - 1) / page * page) {
        return "the hand-off block has " + std::to_string(*actual) + " bytes instead of " +
               std::to_string(size);
    }
    return {};
}

// The block this process wrote. A named mapping ends with its last handle, so the writer keeps it
// until its next write or remove(), giving the reader time to open it.
struct Written {
    std::mutex lock;
    Handle mapping;
    View view;
};
Written& written() {
    static Written block;
    return block;
}

} // namespace

std::string systemName() {
    return "TrivaneMap";
}

bool write(const std::u16string& text, std::string* error) {
    if (text.size() > longestText) {
        setError(error, "the text does not fit the hand-off block");
        return false;
    }
    Written& block = written();
    const std::lock_guard guard(block.lock);
    block.view.reset();
    block.mapping.reset();
    Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, blockName));
    if (!mapping) {
        setError(error, systemError("cannot create the hand-off block"));
        return false;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (const std::string why = refusal(mapping.get()); !why.empty()) {
            setError(error, why);
            return false;
        }
    }
    View view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, size));
    if (!view) {
        setError(error, systemError("cannot map the hand-off block"));
        return false;
    }
    std::memcpy(view.get(), text.c_str(), (text.size() + 1) * sizeof(char16_t));
    block.mapping = std::move(mapping);
    block.view = std::move(view);
    return true;
}

std::optional<std::u16string> read() {
    Handle mapping(OpenFileMappingW(FILE_MAP_READ | sectionQuery | READ_CONTROL, FALSE, blockName));
    if (!mapping || !refusal(mapping.get()).empty()) {
        return std::nullopt;
    }
    const View view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, size));
    if (!view) {
        return std::nullopt;
    }
    const auto* begin = static_cast<const char16_t*>(view.get());
    const auto* end = begin + size / sizeof(char16_t);
    const auto* terminator = std::find(begin, end, u'\0');
    // Every writer ends the text; a block without an end was not written for us.
    if (terminator == end) {
        return std::nullopt;
    }
    return std::u16string(begin, terminator);
}

void remove() {
    Written& block = written();
    const std::lock_guard guard(block.lock);
    // The extension may still hold the block: what it holds is emptied.
    Handle mapping(OpenFileMappingW(FILE_MAP_WRITE | sectionQuery | READ_CONTROL, FALSE, blockName));
    if (mapping && refusal(mapping.get()).empty()) {
        if (const View view{MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(char16_t))}) {
            *static_cast<char16_t*>(view.get()) = u'\0';
        }
    }
    block.view.reset();
    block.mapping.reset();
}

} // namespace trivane::platform::SharedBlock
