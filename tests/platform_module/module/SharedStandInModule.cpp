// A module a host loads with dlopen(RTLD_LOCAL): it calls the Windows functions of the shared
// stand-in, so what it does (last error, handles, COM objects) is what its host sees.
#include "platform/win32.h"
#include "platform/com/ShellLinkInterfaces.h"

#define QM_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

QM_MODULE_EXPORT BOOL qmModuleFailWith(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

QM_MODULE_EXPORT DWORD qmModuleLastError()
{
    return GetLastError();
}

QM_MODULE_EXPORT HANDLE qmModuleCreateFile(LPCWSTR path)
{
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

QM_MODULE_EXPORT HRESULT qmModuleMakeShellLink(void** link)
{
    return CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link);
}
