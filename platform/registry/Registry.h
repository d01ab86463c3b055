// The registry of the emulated machine: one SQLite file in the machine root, shared by every
// process of the system and by the test tools. Each call is one transaction, so changes made by
// several processes at once are never lost.
//
// Hives: HKEY_LOCAL_MACHINE; HKEY_USERS, whose subkey named by the Linux user id is that user's
// HKEY_CURRENT_USER; HKEY_CLASSES_ROOT, the merged view of HKCU\Software\Classes over
// HKLM\Software\Classes (a key that exists for the user is read and written there; a new key is
// created under the machine's classes; a deletion removes the key from both).
//
// Key and value names are compared case-insensitively (ASCII letters) and keep their spelling;
// subkeys and values are enumerated in case-insensitive alphabetical order. Values keep their type
// and raw bytes exactly as written: no terminating null is added or removed.
//
// Views: KEY_WOW64_32KEY redirects HKLM\SOFTWARE\X to HKLM\SOFTWARE\WOW6432Node\X; every other key
// (and every key in the 64-bit view) is the same in both views.
//
// Rights: a handle allows what it was opened for (a write through a KEY_READ handle gives
// ERROR_ACCESS_DENIED). Writes to keys of the machine (HKLM, and HKCR keys kept there) need the
// machine fact "elevated" (default true). A key marked read-denied (standin::
// setRegistryKeyReadDenied) refuses opens that ask for read rights.
#pragma once

#include <string>

#include "platform/base/AccessRights.h"
#include "platform/base/SecurityAttributes.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000u)));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001u)));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002u)));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000003u)));

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_WOW64_RES 0x0300u
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                        \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
      KEY_NOTIFY | KEY_CREATE_LINK) &                                                                         \
     ~SYNCHRONIZE)

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u
#define REG_QWORD_LITTLE_ENDIAN 11u

#define REG_OPTION_RESERVED 0x00000000u
#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_OPTION_VOLATILE 0x00000001u

#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

// Keys. Only REG_OPTION_NON_VOLATILE is supported (other options: ERROR_CALL_NOT_IMPLEMENTED);
// class texts and security attributes are accepted and ignored.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                        LPDWORD disposition);
LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LSTATUS RegCloseKey(HKEY key);
// A key with subkeys is not deleted (ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM view, DWORD reserved);
// Without a subkey name, removes every subkey and value of the key and keeps the key itself.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptorLength, PFILETIME lastWriteTime);

// Values. A null or empty name is the key's default value.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
// Sets the default value of the subkey (created when missing) to the text with its null;
// the type must be REG_SZ and the size argument is ignored.
LSTATUS RegSetValueW(HKEY key, LPCWSTR subKey, DWORD type, LPCWSTR data, DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);

namespace standin {

// Marks a key (it must exist) so that opening it for reading fails with ERROR_ACCESS_DENIED,
// as a key whose security denies the user read access does. Returns a Win32 code.
LSTATUS setRegistryKeyReadDenied(HKEY root, const std::wstring& path, bool denied);

// The name of the current Linux user's key under HKEY_USERS (the user id in decimal).
std::wstring currentUserKeyName();

} // namespace standin
