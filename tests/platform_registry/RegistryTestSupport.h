// Small helpers for the registry tests: raw reads and writes through the registry calls.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/RegistryBytes.h"

namespace regtest {

using qmtest::RawValue;
using qmtest::readRawValue;
using qmtest::utf16Bytes;

// Creates any missing parts of the path and opens the last key with the given rights; a failure is
// recorded as a non-fatal test failure, and the caller owns the returned handle.
inline HKEY createKey(HKEY root, const std::wstring& path, REGSAM rights = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, rights, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    return key;
}

// Opens with KEY_SET_VALUE only, creating missing keys, then writes the bytes exactly as given;
// the key is closed whether or not the write succeeded, and the first failing status is returned.
inline LSTATUS setRaw(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type,
                      const std::string& data)
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                     nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return status;
}

inline LSTATUS setText(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text)
{
    // utf16Bytes by default includes the terminating null, so "hello" becomes 12 bytes.
    return setRaw(root, path, name, REG_SZ, utf16Bytes(text));
}

inline bool keyExists(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    // Any result other than not-found counts as existing, so a key refusing reads, or a malformed
    // path, also yields true.
    return status != ERROR_FILE_NOT_FOUND;
}

// The subkey names of an open key, by index, until the first failure.
inline std::vector<std::wstring> subkeys(HKEY key)
{
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        // Stops at the first status other than success, so running out of items, a handle without
        // read rights, or a name of 256 or more characters all end the list quietly.
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return names;
        names.emplace_back(name, length);
    }
}

inline std::vector<std::wstring> subkeys(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    auto names = subkeys(key);
    RegCloseKey(key);
    return names;
}

inline std::vector<std::wstring> valueNames(HKEY key)
{
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        // Same stopping rule as subkeys; only the names are fetched.
        if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return names;
        names.emplace_back(name, length);
    }
}

} // namespace regtest
