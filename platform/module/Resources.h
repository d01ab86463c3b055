// Resources of a module. An ELF file has no resource section: each module carries a table of
// its resources, made at build time from its files (qm_module_resources in cmake/QmTargets.cmake),
// and registers it under its own handle when it is loaded; unloading takes it away.
//
// Names are numeric identifiers (MAKEINTRESOURCEW); types are texts, compared without regard to
// case ("PNG"), or numbers, which stand for the text "#" and the number.
#pragma once

#include <cstddef>

#include "platform/base/WinTypes.h"

struct HRSRC__;
using HRSRC = HRSRC__*;

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

// The resource of that name and type in the module (null: the running program). Null with
// ERROR_RESOURCE_DATA_NOT_FOUND for a module without resources, ERROR_RESOURCE_TYPE_NOT_FOUND when
// no resource has the type, ERROR_RESOURCE_NAME_NOT_FOUND when none of the type has the name.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's data handle; null (ERROR_INVALID_HANDLE) for a resource that is not the module's.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The first byte of the resource's data (which lives as long as the module); null for null.
LPVOID LockResource(HGLOBAL data);
// The resource's size in bytes; 0 (ERROR_INVALID_HANDLE) for a resource that is not the module's.
DWORD SizeofResource(HMODULE module, HRSRC resource);

namespace standin {

// One row of a module's resource table.
struct ModuleResource {
    const char* type; // "PNG", or "#" and a number
    WORD id;
    const unsigned char* bytes;
    std::size_t size;
};

// Called by a module's generated table when it is loaded and unloaded.
void registerModuleResources(HMODULE module, const ModuleResource* table, std::size_t count);
void unregisterModuleResources(HMODULE module);

} // namespace standin
