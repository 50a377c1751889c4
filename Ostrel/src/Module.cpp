/*
 * Keeps the module's handle and live-object count, and provides the entry points that COM calls.
 * DllMain stores the handle on process attach, before other code asks for it. DllGetClassObject
 * gives out a factory for the one known class id, and DllCanUnloadNow permits unloading once the
 * count is back to zero.
 */
#include "Module.h"
#include "ClassFactory.h"

#include <new>

namespace ostrel {

namespace {
HMODULE module = nullptr;
// Read from any thread by DllCanUnloadNow, hence interlocked.
LONG liveObjects = 0;
} // namespace

HMODULE moduleHandle() {
    return module;
}

void addModuleReference() {
    InterlockedIncrement(&liveObjects);
}

void releaseModuleReference() {
    InterlockedDecrement(&liveObjects);
}

} // namespace ostrel

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ostrel::module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!IsEqualCLSID(clsid, ostrel::handlerClsid)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new (std::nothrow) ostrel::ClassFactory();
    if (!factory) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

STDAPI DllCanUnloadNow() {
    // Exchanging 0 for 0 never changes the count; it serves as an interlocked read.
    return InterlockedCompareExchange(&ostrel::liveObjects, 0, 0) > 0 ? S_FALSE : S_OK;
}

// Kept for installers that probe the DLL by calling it.
extern "C" int test() {
    return 1;
}
