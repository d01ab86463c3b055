/*
 * Encodes wide text as little-endian UTF-16 bytes, and reads a registry value in two queries: one
 * for its type and size, one for its bytes.
 */
#include "tests/support/RegistryBytes.h"

namespace qmtest {

std::string utf16Bytes(const std::wstring& text, bool withNull)
{
    std::string bytes;
    for (wchar_t unit : text) {
        // Low byte first, so the unit 0x0041 becomes the bytes 0x41, 0x00.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    }
    if (withNull)
        bytes.append(2, '\0');
    return bytes;
}

RawValue readRawValue(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM rights)
{
    RawValue result;
    HKEY key = nullptr;
    result.status = RegOpenKeyExW(root, path.c_str(), 0, rights, &key);
    if (result.status != ERROR_SUCCESS)
        return result;
    result.keyOpened = true;
    DWORD size = 0;
    // The first query passes no buffer, so it only reports type and size. The buffer is
    // zero-filled to that size, and the second query runs only after a successful first one with
    // data; status then holds the second query's result.
    result.status = RegQueryValueExW(key, name.c_str(), nullptr, &result.type, nullptr, &size);
    result.data.assign(size, '\0');
    if (result.status == ERROR_SUCCESS && size > 0)
        result.status = RegQueryValueExW(key, name.c_str(), nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(result.data.data()), &size);
    RegCloseKey(key);
    return result;
}

} // namespace qmtest
