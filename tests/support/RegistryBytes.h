// Raw registry data for tests: UTF-16 value bytes and reads of a value's type and bytes.
#pragma once

#include <string>

#include "platform/win32.h"

namespace qmtest {

// Bytes of a UTF-16 text, with or without its terminating null.
std::string utf16Bytes(const std::wstring& text, bool withNull = true);

struct RawValue {
    bool keyOpened = false;
    LSTATUS status = ERROR_SUCCESS; // of the open, else of the query
    DWORD type = 0;
    std::string data;
};

// Opens the key with the given rights and reads one value as stored.
RawValue readRawValue(HKEY root, const std::wstring& path, const std::wstring& name,
                      REGSAM rights = KEY_QUERY_VALUE);

} // namespace qmtest
