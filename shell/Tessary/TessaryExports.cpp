// The module's exports, and its half of the menu conversation's differences.
#include <new>

#include "platform/win32.h"
#include "shell/Tessary/BrevanFactory.h"
#include "shell/Tessary/ModuleCount.h"
#include "shell/menu/MenuConversation.h"

const MenuFlavour kModuleMenuFlavour{true, std::chrono::milliseconds(1000)};

namespace {

// {A622C081-AE71-4458-BC85-CAE641439BFA}
constexpr CLSID kCopyHookClass = {0xA622C081, 0xAE71, 0x4458, {0xBC, 0x85, 0xCA, 0xE6, 0x41, 0x43, 0x9B, 0xFA}};
// {67BD5563-A306-4401-82E6-1F1F3B3402AC}
constexpr CLSID kContextMenuClass = {0x67BD5563, 0xA306, 0x4401, {0x82, 0xE6, 0x1F, 0x1F, 0x3B, 0x34, 0x02, 0xAC}};

} // namespace

QM_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    if (object != nullptr)
        *object = nullptr;
    if (clsid != kCopyHookClass && clsid != kContextMenuClass)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) qm::shell::BrevanFactory();
    if (factory == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT result = factory->QueryInterface(riid, object);
    factory->Release();
    return result;
}

QM_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return qm::shell::moduleCount() == 0 ? S_OK : S_FALSE;
}
