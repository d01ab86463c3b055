// COM of the stand-in: apartments per thread, IUnknown, and object creation.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

#define RPC_E_CHANGED_MODE qmHresult(0x80010106u)
#define CO_E_NOTINITIALIZED qmHresult(0x800401F0u)
#define REGDB_E_CLASSNOTREG qmHresult(0x80040154u)
#define CLASS_E_NOAGGREGATION qmHresult(0x80040110u)

// The all-zero identifier: no class, no interface, no name.
inline constexpr GUID GUID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// The thread joins an apartment: S_OK the first time, S_FALSE when it already is in one of the
// same kind (each success needs its CoUninitialize), RPC_E_CHANGED_MODE for the other kind.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

// Creates an object of a class this machine serves: the built-in classes (the shell link, the
// firewall policy), then the in-process servers registered under HKEY_CLASSES_ROOT\CLSID
// (InprocServers.h).
// CO_E_NOTINITIALIZED outside an apartment; REGDB_E_CLASSNOTREG for an unknown class.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* object);
