// Known folders by their identifiers: the desktop, the documents and the downloads of the
// current user (folders of the profile on drive C). The machine fact "knownFolderFails": true
// makes every look-up fail (E_FAIL), for tests of the callers' failure paths.
#pragma once

#include "platform/base/WinTypes.h"

using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;

inline constexpr KNOWNFOLDERID FOLDERID_Desktop = {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
inline constexpr KNOWNFOLDERID FOLDERID_Documents = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
inline constexpr KNOWNFOLDERID FOLDERID_Downloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};

// The folder's path in memory of CoTaskMemAlloc (the caller frees it with CoTaskMemFree); on
// failure *path is null and the result E_FAIL, or E_INVALIDARG for a folder this machine does
// not know. Flags and token are accepted and not used.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);
