// The module's exports, and its half of the menu conversation's differences.
#include <new>

#include "platform/win32.h"
#include "shell/Tessary/BrevanFactory.h"
#include "shell/Tessary/ModuleCount.h"
#include "shell/Tessary/TessaryClasses.h"
#include "shell/menu/MenuConversation.h"

// This module logs the mount-drive quit and waits one second before each menu command is sent.
const MenuFlavour kModuleMenuFlavour{true, std::chrono::milliseconds(1000)};

QM_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    if (object != nullptr)
        *object = nullptr;
    // Both classes share one factory, and any other class id is refused before anything is made.
    if (clsid != qm::shell::kCopyHookClass && clsid != qm::shell::kContextMenuClass)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) qm::shell::BrevanFactory();
    if (factory == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT result = factory->QueryInterface(riid, object);
    // Drops this function's own reference, so after a failed query nothing holds the factory.
    factory->Release();
    return result;
}

QM_COM_EXPORT HRESULT DllCanUnloadNow()
{
    // S_OK only while the live count is zero.
    return qm::shell::moduleCount() == 0 ? S_OK : S_FALSE;
}
