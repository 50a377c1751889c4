// The DLL's module state: its handle, the handler's class id, and the count of live objects
// and server locks that decides whether the DLL may be unloaded.
#pragma once

#include <windows.h>

namespace ostrel {

// {C8D2B651-B06E-48C0-B939-3BA869A8F19D}, the same in every build and in the registry.
inline constexpr CLSID handlerClsid = {
    0xc8d2b651, 0xb06e, 0x48c0, {0xb9, 0x39, 0x3b, 0xa8, 0x69, 0xa8, 0xf1, 0x9d}};

HMODULE moduleHandle();

// Called by every object on creation and destruction, and by LockServer.
void addModuleReference();
void releaseModuleReference();

} // namespace ostrel
