// The operating system's version as Windows code reads it: the version resource of
// "kernel32.dll", loaded as a data file. The version comes from the machine fact
// "windowsVersion" ({"major", "minor", "build", "revision"}); when the fact is not an object the
// library has no version resource.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/module/Resources.h"

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u

#define RT_VERSION MAKEINTRESOURCEW(16)
#define VS_VERSION_INFO 1
#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_DLL 0x00000002u

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// Only "kernel32.dll" (any letter case, with or without a folder) loaded with
// LOAD_LIBRARY_AS_DATAFILE is served; any other load fails with ERROR_CALL_NOT_IMPLEMENTED.
// The data file's one resource (name VS_VERSION_INFO, type RT_VERSION) is read with the resource
// calls (Resources.h). Its bytes are laid out as on Windows: the VS_VERSIONINFO header with the
// key "VS_VERSION_INFO" in UTF-16 (two bytes a unit), then VS_FIXEDFILEINFO at offset 40.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
BOOL FreeLibrary(HMODULE module);
