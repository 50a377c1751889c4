// Makes the context-menu handler objects for COM.
#pragma once

#include <unknwn.h>
#include <windows.h>

namespace ostrel {

class ClassFactory final : public IClassFactory {
public:
    ClassFactory();

    IFACEMETHODIMP QueryInterface(REFIID iid, void** object) override;
    IFACEMETHODIMP_(ULONG) AddRef() override;
    IFACEMETHODIMP_(ULONG) Release() override;

    IFACEMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    IFACEMETHODIMP LockServer(BOOL lock) override;

private:
    // Private, so the object ends only through Release and cannot live on the stack.
    ~ClassFactory();
    // Starts at 1 for the creator, who must call Release after passing the object on.
    LONG references_ = 1;
};

} // namespace ostrel
