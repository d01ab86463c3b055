// Module handles and module file names.
//
// A module handle is the load address of a module, as on Windows: the running program's
// lowest mapped address, or a shared object's base. GetModuleFileNameW also accepts any
// address inside a loaded module and names the module that holds it.
#pragma once

#include "platform/base/WinTypes.h"

// The Windows-form file name of a module (null: the running program). When the buffer is too
// small the name is cut to size - 1 units plus the null, size is returned and the last error
// is ERROR_INSUFFICIENT_BUFFER. 0 with ERROR_MOD_NOT_FOUND for an address outside every
// module, or a file that lies on no drive.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// The running program (null name), or the loaded module of that full Windows-form path (compared
// without regard to case); null with ERROR_MOD_NOT_FOUND when none is loaded. A bare file name is
// not looked for (ERROR_CALL_NOT_IMPLEMENTED).
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// A function of any type (GCC lets it be cast to every other function type without a warning).
using FARPROC = void (*)();

// Loads a library by its path (a bare name is looked for in the running program's folder)
// with its symbols kept to itself; the handle is the library's base. Loading a loaded library
// again counts a reference. ERROR_MOD_NOT_FOUND when it cannot be loaded.
HMODULE LoadLibraryW(LPCWSTR fileName);
// An exported function of a library this process loaded; ERROR_PROC_NOT_FOUND when it has none
// of that name, ERROR_INVALID_HANDLE for another module.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// FreeLibrary (declared with the data-file loads) drops one reference of such a library; it
// is unloaded with its last.

namespace standin {

// The handle of the module that holds an address (a function or variable of it), or null.
HMODULE moduleOfAddress(const void* address);

// FreeLibrary of a library LoadLibraryW loaded: false when the handle is none of them.
bool freeLoadedLibrary(HMODULE module);

} // namespace standin
