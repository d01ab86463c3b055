// Registered in-process servers: found under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32,
// loaded with dlopen and kept loaded for the process until they agree to be unloaded.
#pragma once

#include "platform/com/ComServer.h"

namespace standin {

// Creates an object through the class factory of the registered server:
// REGDB_E_CLASSNOTREG when the class or its server path is not registered,
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the module does not load,
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) when it lacks DllGetClassObject, else the result of
// the module's DllGetClassObject or of the factory's CreateInstance.
HRESULT createRegisteredObject(REFCLSID clsid, IUnknown* outer, REFIID riid, void** object);

// Unloads the loaded servers whose DllCanUnloadNow answers S_OK (a module without the export
// stays loaded).
void unloadUnusedServers();

} // namespace standin
