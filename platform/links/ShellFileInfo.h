// The shell's item information. Only the attributes (SHGFI_ATTRIBUTES) are provided.
#pragma once

#include "platform/base/WinTypes.h"

struct HICON__;
using HICON = HICON__*;

#define SHGFI_ATTRIBUTES 0x000000800u

#define SFGAO_LINK 0x00010000u
#define SFGAO_READONLY 0x00040000u
#define SFGAO_HIDDEN 0x00080000u
#define SFGAO_FOLDER 0x20000000u
#define SFGAO_FILESYSTEM 0x40000000u

struct SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
};

// With SHGFI_ATTRIBUTES: fills dwAttributes (SFGAO_*) for an existing item and returns
// nonzero. A file whose name ends in ".lnk" (any case) is a link. Any other flag: 0 with
// ERROR_CALL_NOT_IMPLEMENTED.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags);
