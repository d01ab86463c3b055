// File version information. A program or library of this project carries its version data in
// an ELF section of its own (see qm_version_info() of the build); these functions read it with
// the Windows semantics. A file without that data has no version information.
#pragma once

#include "platform/base/WinTypes.h"

// The size of the file's version-information block, or 0 with the last error set:
// ERROR_FILE_NOT_FOUND (or another file error) when the file cannot be read,
// ERROR_RESOURCE_DATA_NOT_FOUND when it is no ELF64 file or its version data is damaged,
// ERROR_RESOURCE_TYPE_NOT_FOUND when it carries no version data. `handle` is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);

// Copies the version-information block into `data`; `length` must hold the whole block
// (ERROR_INSUFFICIENT_BUFFER otherwise). `handle` is ignored.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);

// Looks a value up in a block from GetFileVersionInfoW:
//   "\VarFileInfo\Translation"          the {WORD language, WORD code page} array, length in bytes;
//   "\StringFileInfo\llllcccc\Name"     the null-terminated UTF-8 text, length in characters with
//                                       the null (the strings are filed under the first translation).
// FALSE with a null pointer and length 0 when the block has no such value. The fixed file
// information ("\") is not provided.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
