// GUIDs as registry text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper-case
// hexadecimal digits.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#define CO_E_CLASSSTRING qmHresult(0x800401F3u)

// Writes the braced text and its null; returns the characters written with the null (39), or 0
// when the buffer holds fewer than 39 characters.
int StringFromGUID2(REFGUID guid, LPWSTR text, int size);

// Reads the braced text (hexadecimal digits in either case). CO_E_CLASSSTRING for any other
// form; program ids are not looked up.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid);
