// The module's exports, and its half of the menu conversation's differences. The command
// classes are not served yet: every class asked for is unavailable and nothing is made.
#include "platform/win32.h"
#include "shell/menu/MenuConversation.h"

const MenuFlavour kModuleMenuFlavour{false, std::chrono::milliseconds(0)};

QM_COM_EXPORT HRESULT DllGetClassObject(REFCLSID, REFIID, LPVOID* object)
{
    if (object != nullptr)
        *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

QM_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return S_OK;
}
