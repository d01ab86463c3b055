// The safe string copy of wide text, with its rules on the destination's size.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// The largest count of characters a destination may have.
#define STRSAFE_MAX_CCH 2147483647u
#define STRSAFE_E_INSUFFICIENT_BUFFER qmHresult(0x8007007Au)
#define STRSAFE_E_INVALID_PARAMETER qmHresult(0x80070057u)

// Copies source (a null source is the empty text) into a destination of size characters, always
// ending it with a zero: E_INVALIDARG for a size of 0 (nothing written) or above STRSAFE_MAX_CCH
// (an empty string written); a text that does not fit is cut to size - 1 characters and
// STRSAFE_E_INSUFFICIENT_BUFFER is returned; S_OK otherwise.
HRESULT StringCchCopyW(LPWSTR destination, std::size_t size, LPCWSTR source);
