/*
 * Implements the COM class factory through which the shell obtains context-menu handlers.
 * Construction and destruction move the module's live-object count, so an outstanding factory
 * keeps the DLL loaded, and LockServer moves the same count without an object. CreateInstance
 * builds a handler and lets that handler's QueryInterface decide whether the requested interface
 * exists.
 */
#include "ClassFactory.h"

#include "FileContextMenuExt.h"
#include "Module.h"

#include <new>
#include <shlwapi.h>

namespace ostrel {

ClassFactory::ClassFactory() {
    addModuleReference();
}

ClassFactory::~ClassFactory() {
    releaseModuleReference();
}

IFACEMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** object) {
    static const QITAB interfaces[] = {
        QITABENT(ClassFactory, IClassFactory),
        {nullptr, 0},
    };
    return QISearch(this, interfaces, iid, object);
}

IFACEMETHODIMP_(ULONG) ClassFactory::AddRef() {
    return InterlockedIncrement(&references_);
}

IFACEMETHODIMP_(ULONG) ClassFactory::Release() {
    const LONG remaining = InterlockedDecrement(&references_);
    if (remaining == 0) {
        delete this;
    }
    return remaining;
}

IFACEMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (outer) {
        return CLASS_E_NOAGGREGATION;
    }
    auto* handler = new (std::nothrow) FileContextMenuExt();
    if (!handler) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = handler->QueryInterface(iid, object);
    // Drops the creator's reference. After a successful QueryInterface the caller's reference
    // remains; after a failed one the count goes from 1 to 0 and the handler deletes itself.
    handler->Release();
    return result;
}

IFACEMETHODIMP ClassFactory::LockServer(BOOL lock) {
    if (lock) {
        addModuleReference();
    } else {
        releaseModuleReference();
    }
    return S_OK;
}

} // namespace ostrel
