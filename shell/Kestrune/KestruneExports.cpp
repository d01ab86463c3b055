// The module's exports, and its half of the menu conversation's differences. Its log lines go
// to the default console logger of its own copy of the logging library.
#include "platform/win32.h"
#include "shell/Kestrune/ClassFactory.h"
#include "shell/Kestrune/KestruneClass.h"
#include "shell/Kestrune/ModuleCount.h"
#include "shell/menu/MenuConversation.h"

const MenuFlavour kModuleMenuFlavour{false, std::chrono::milliseconds(0)};

// The interface is checked before the class: E_NOINTERFACE wins over E_INVALIDARG.
QM_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (riid != IID_IClassFactory && riid != IID_IUnknown)
        return E_NOINTERFACE;
    if (clsid != qm::kestrune::kExplorerCommandClass)
        return E_INVALIDARG;
    return qm::kestrune::guardedCall(
        [&riid, object] { return qm::kestrune::queryAndRelease(new qm::kestrune::ClassFactory(), riid, object); });
}

QM_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return qm::kestrune::moduleCount() == 0 ? S_OK : S_FALSE;
}
