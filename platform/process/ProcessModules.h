// The modules (program and shared libraries) loaded by a process, from /proc/<id>/maps.
#pragma once

#include "platform/base/Handles.h"

// The program comes first, then the libraries in address order. A module's handle is the
// address of its first mapping. Needs PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded);
// The module's file in Windows form (a null module names the program); truncated to the
// buffer. Returns the units copied without the null, 0 on failure.
DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size);
