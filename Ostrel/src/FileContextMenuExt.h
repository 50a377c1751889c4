// The "Share with Trivane" item that Explorer shows for files and folders.
#pragma once

#include "HandOff.h"

#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

namespace ostrel {

// One handler serves one menu: the shell initialises it with a selection, then queries and invokes
// it through the second interface.
class FileContextMenuExt final : public IShellExtInit, public IContextMenu {
public:
    FileContextMenuExt();

    IFACEMETHODIMP QueryInterface(REFIID iid, void** object) override;
    IFACEMETHODIMP_(ULONG) AddRef() override;
    IFACEMETHODIMP_(ULONG) Release() override;

    IFACEMETHODIMP Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY programIdKey) override;

    IFACEMETHODIMP QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand,
                                    UINT flags) override;
    IFACEMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    IFACEMETHODIMP GetCommandString(UINT_PTR command, UINT type, UINT* reserved, CHAR* name,
                                    UINT length) override;

private:
    // Private, so that Release alone ends the object.
    ~FileContextMenuExt();

    LONG references_ = 1;
    // Filled by Initialize and read by InvokeCommand.
    std::vector<std::wstring> paths_;
    // Owned; deleted in the destructor, null if loading failed.
    HBITMAP menuBitmap_ = nullptr;
    // A member, so the mapping outlives InvokeCommand, whose message is only posted.
    HandOffBlock block_;
};

} // namespace ostrel
