// In-process COM servers: the class factory interface and the functions a server module
// exports. A module (a shared library under its Windows name) defines the exports with C
// linkage and default visibility:
//
//   QM_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object);
//   QM_COM_EXPORT HRESULT DllCanUnloadNow();
//   QM_COM_EXPORT HRESULT DllRegisterServer();
//   QM_COM_EXPORT HRESULT DllUnregisterServer();
#pragma once

#include "platform/com/ComBase.h"

#define QM_COM_EXPORT extern "C" __attribute__((visibility("default")))

#define CLASS_E_CLASSNOTAVAILABLE qmHresult(0x80040111u)

inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The exports' types and names, as the loader looks them up.
extern "C" {
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();
}
inline constexpr const char* kDllGetClassObjectName = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNowName = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServerName = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServerName = "DllUnregisterServer";

// Unloads every server module loaded by CoCreateInstance whose DllCanUnloadNow answers S_OK.
// (Build server modules with -fno-gnu-unique: a unique symbol keeps a module from unloading.)
void CoFreeUnusedLibraries();
