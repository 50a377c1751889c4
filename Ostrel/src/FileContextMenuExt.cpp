/*
 * Adds one item to the shell's context menu and passes the selected paths on when it is chosen.
 * Initialize must come first: it copies the paths out of the data object into paths_.
 * QueryContextMenu then inserts the item under a single command id, and InvokeCommand recognises
 * that command by verb or offset and gives the stored paths to handOffSelection. The object counts
 * as a live module object, so the DLL stays loaded while it exists.
 */
#include "FileContextMenuExt.h"

#include "Module.h"
#include "ResourceIds.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <strsafe.h>

namespace ostrel {

namespace {
constexpr wchar_t menuText[] = L"Share with Trivane";
// The item answers to this verb; GetCommandString reports the canonical name below instead.
constexpr char verb[] = "send";
constexpr wchar_t verbWide[] = L"send";
constexpr wchar_t canonicalVerbWide[] = L"SendFiles";
constexpr wchar_t helpTextWide[] = L"Send Selected Files to Trivane";

// Both tests are needed: lpVerbW lies beyond the end of the smaller structure, and the flag says
// whether the wide fields are filled in.
bool isUnicode(const CMINVOKECOMMANDINFO* info) {
    return info->cbSize == sizeof(CMINVOKECOMMANDINFOEX) && (info->fMask & CMIC_MASK_UNICODE);
}

// Reads every path of a CF_HDROP selection, whatever its length.
std::vector<std::wstring> droppedPaths(HDROP drop) {
    std::vector<std::wstring> paths;
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0) {
            continue;
        }
        std::wstring path(length, L'\0');
        // The reported length leaves out the terminator, hence the + 1. For a 5-character path the
        // buffer size is 6, and the sixth character lands on the string's own terminator. A failed
        // read returns 0, which empties the string so that it is skipped below.
        path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
        if (!path.empty()) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}
} // namespace

FileContextMenuExt::FileContextMenuExt() {
    addModuleReference();
    // A failed load leaves null, and the menu item then appears without a picture.
    menuBitmap_ = static_cast<HBITMAP>(LoadImageW(moduleHandle(), MAKEINTRESOURCEW(IDB_SHARE), IMAGE_BITMAP,
                                                  0, 0, LR_DEFAULTSIZE | LR_LOADTRANSPARENT));
}

FileContextMenuExt::~FileContextMenuExt() {
    if (menuBitmap_) {
        DeleteObject(menuBitmap_);
    }
    releaseModuleReference();
}

IFACEMETHODIMP FileContextMenuExt::QueryInterface(REFIID iid, void** object) {
    static const QITAB interfaces[] = {
        QITABENT(FileContextMenuExt, IShellExtInit),
        QITABENT(FileContextMenuExt, IContextMenu),
        {nullptr, 0},
    };
    return QISearch(this, interfaces, iid, object);
}

IFACEMETHODIMP_(ULONG) FileContextMenuExt::AddRef() {
    return InterlockedIncrement(&references_);
}

IFACEMETHODIMP_(ULONG) FileContextMenuExt::Release() {
    const LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0) {
        delete this;
    }
    return remaining;
}

IFACEMETHODIMP FileContextMenuExt::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
    if (!data) {
        return E_INVALIDARG;
    }
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (FAILED(data->GetData(&format, &medium))) {
        return E_FAIL;
    }
    HRESULT result = E_FAIL;
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        // The paths are copied into strings here, because the memory behind drop goes away with
        // ReleaseStgMedium.
        auto paths = droppedPaths(drop);
        if (!paths.empty()) {
            paths_.insert(paths_.end(), paths.begin(), paths.end());
            result = S_OK;
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return result;
}

IFACEMETHODIMP FileContextMenuExt::QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT,
                                                    UINT flags) {
    if (flags & CMF_DEFAULTONLY) {
        // The code part of the result tells the shell how many command ids were used, here 0. With
        // CMF_DEFAULTONLY the shell wants only the default action, so nothing is added.
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    }
    MENUITEMINFOW item = {};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_BITMAP | MIIM_STRING | MIIM_ID | MIIM_STATE;
    item.fType = MFT_STRING;
    item.fState = MFS_ENABLED;
    item.wID = firstCommand;
    item.dwTypeData = const_cast<wchar_t*>(menuText);
    item.hbmpItem = menuBitmap_;
    if (!InsertMenuItemW(menu, index, TRUE, &item)) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    MENUITEMINFOW separator = {};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_TYPE;
    separator.fType = MFT_SEPARATOR;
    // The item now occupies position index, so the separator goes directly below it.
    if (!InsertMenuItemW(menu, index + 1, TRUE, &separator)) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    // One command id used: the item at offset 0.
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);
}

IFACEMETHODIMP FileContextMenuExt::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    bool chosen = false;
    // A verb is either a string or a command offset in the pointer's low word.
    const wchar_t* verbW =
        isUnicode(info) ? reinterpret_cast<CMINVOKECOMMANDINFOEX*>(info)->lpVerbW : nullptr;
    if (verbW && !IS_INTRESOURCE(verbW)) {
        chosen = StrCmpIW(verbW, verbWide) == 0;
    } else if (!isUnicode(info) && !IS_INTRESOURCE(info->lpVerb)) {
        chosen = StrCmpIA(info->lpVerb, verb) == 0;
    } else {
        // An offset counts from firstCommand, so 0 is the one item inserted by QueryContextMenu.
        chosen = LOWORD(info->lpVerb) == 0;
    }
    if (!chosen) {
        return E_FAIL;
    }
    // This call returns no result, so the S_OK below says only that the command was recognised,
    // not that the paths arrived.
    handOffSelection(paths_, block_);
    return S_OK;
}

IFACEMETHODIMP FileContextMenuExt::GetCommandString(UINT_PTR command, UINT type, UINT*, CHAR* name,
                                                    UINT length) {
    if (command != 0) {
        return E_INVALIDARG;
    }
    switch (type) {
    case GCS_VERBW:
        // For the W request types name really points to a wide buffer, and length counts
        // characters, as StringCchCopyW expects.
        return StringCchCopyW(reinterpret_cast<wchar_t*>(name), length, canonicalVerbWide);
    case GCS_HELPTEXTW:
        return StringCchCopyW(reinterpret_cast<wchar_t*>(name), length, helpTextWide);
    default:
        return S_OK;
    }
}

} // namespace ostrel
