// Windows share modes between open handles, in this process and across processes.
//
// Each handle that reads, writes or deletes holds shared open-file-description locks on six
// bytes far beyond any real content of the file: three say "open for read / write / delete",
// three say "denies read / write / delete". A new handle may not use what an existing one
// denies, nor deny what an existing one uses. The locks vanish with the open description, so a
// crashed holder releases them. Handles that only look at attributes take no part.
#pragma once

#include "platform/base/WinTypes.h"

namespace standin {

inline constexpr DWORD kUseRead = 0x1;
inline constexpr DWORD kUseWrite = 0x2;
inline constexpr DWORD kUseDelete = 0x4;

// The read / write / delete uses that an access mask asks for.
DWORD sharingUses(DWORD desiredAccess);

// Takes the reservation for a descriptor that is open for reading (files) or a folder. On a
// conflict sets ERROR_SHARING_VIOLATION and returns false; the descriptor then holds nothing.
bool reserveSharing(int fd, DWORD uses, DWORD shareMode);

// Opens the item itself for the share check of a delete or rename and reserves delete use with
// full sharing. Returns the descriptor to close after the operation, -1 when nothing needed to
// be held, or -2 on a sharing violation (last error set).
int reserveForDelete(const char* linuxPath);
// The same for the entry "name" of an open folder.
int reserveForDeleteAt(int folderFd, const char* name);

} // namespace standin
