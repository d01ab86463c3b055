// Code-page conversions. The ANSI code page of this machine is UTF-8 (65001), so CP_ACP,
// CP_OEMCP and CP_THREAD_ACP convert exactly as CP_UTF8 does.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u

#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u

UINT GetACP();

// Without MB_ERR_INVALID_CHARS an invalid UTF-8 sequence becomes U+FFFD; with it the call fails
// with ERROR_NO_UNICODE_TRANSLATION. A byte count of -1 converts up to and including the null.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int byteCount,
                        LPWSTR wide, int wideCount);

// An unpaired surrogate becomes U+FFFD (or fails with WC_ERR_INVALID_CHARS).
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR text,
                        int byteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);

#define ERROR_NO_UNICODE_TRANSLATION 1113L

namespace standin {

// Lossless where the input is valid; invalid parts become U+FFFD. Never fail.
std::wstring utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::wstring_view text);

// The units of a UTF-16 literal, for text outside the Basic Multilingual Plane
// (an L"" literal holds UTF-32 here).
std::wstring fromUtf16Literal(std::u16string_view text);

} // namespace standin
