// Windows facts of a file that Linux does not keep: the attribute bits (extended attribute
// "user.qm.attributes", eight hex digits) and a set creation time ("user.qm.creationtime",
// decimal FILETIME ticks). Other areas of the stand-in (cloud files) set bits through here.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace standin {

// Bits that live in the store; DIRECTORY, REPARSE_POINT and NORMAL are never stored.
inline constexpr DWORD kStorableAttributes = ~static_cast<DWORD>(0x10u | 0x80u | 0x400u);

// The stored bits of a path (a symbolic link itself, not its target); 0 when none.
DWORD storedAttributes(const std::string& linuxPath);
DWORD storedAttributes(int fd);
// Replaces the stored bits (0 removes the record). False with errno set on failure.
bool storeAttributes(const std::string& linuxPath, DWORD bits);
bool storeAttributes(int fd, DWORD bits);

bool storedCreationTime(const std::string& linuxPath, FILETIME& time);
bool storedCreationTime(int fd, FILETIME& time);
// The same reads of the item `name` in the open folder `folderFd`, whose whole path is
// `linuxPath` (read instead where the system has no relative read).
DWORD storedAttributesAt(int folderFd, const std::string& name, const std::string& linuxPath);
bool storedCreationTimeAt(int folderFd, const std::string& name, const std::string& linuxPath, FILETIME& time);
bool storeCreationTime(const std::string& linuxPath, const FILETIME& time);
bool storeCreationTime(int fd, const FILETIME& time);

} // namespace standin
