#include <atomic>
#include <iterator>

#include "platform/com/ComBase.h"
#include "platform/com/InprocServers.h"
#include "platform/com/ShellLinkObject.h"
#include "platform/firewall/FirewallPolicy.h"

namespace {

struct Apartment {
    int entries = 0;
    DWORD model = COINIT_APARTMENTTHREADED;
};
thread_local Apartment apartment;
// Threads of this process that are in an apartment. When the last one leaves, the server
// modules that agree to it are unloaded.
std::atomic<int> threadsInApartments{0};

using Creator = HRESULT (*)(REFIID, void**);

struct BuiltInClass {
    const CLSID* clsid;
    Creator create;
};

// The classes this machine serves without a registration. A class found nowhere else is
// looked for here first.
const BuiltInClass kBuiltInClasses[] = {
    {&CLSID_ShellLink, &standin::createShellLinkObject},
    {&CLSID_NetFwPolicy2, &standin::createFirewallPolicy},
};

Creator findBuiltIn(REFCLSID clsid)
{
    for (const auto& entry : kBuiltInClasses)
        if (*entry.clsid == clsid)
            return entry.create;
    return nullptr;
}

} // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit)
{
    const DWORD model = (coInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    if (apartment.entries > 0) {
        if (apartment.model != model)
            return RPC_E_CHANGED_MODE;
        ++apartment.entries;
        return S_FALSE;
    }
    apartment.entries = 1;
    apartment.model = model;
    ++threadsInApartments;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    if (apartment.entries == 0)
        return;
    if (--apartment.entries == 0 && --threadsInApartments == 0)
        standin::unloadUnusedServers();
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (apartment.entries == 0)
        return CO_E_NOTINITIALIZED;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    if ((clsContext & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    if (Creator create = findBuiltIn(clsid))
        return create(riid, object);
    return standin::createRegisteredObject(clsid, outer, riid, object);
}
