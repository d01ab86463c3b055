// The USN of one file, as FSCTL_READ_FILE_USN_DATA reports it and the cloud-files calls compare
// it (the update, convert and in-sync calls act only while the file still has the USN given).
// Here a file's USN is a positive 63-bit print of what a change to the file moves: its inode,
// size, write time, the count of other programs' writes the recorder heard of (a placeholder's),
// parent folder and name. It equals an earlier value exactly when none of
// those changed since, which is what callers compare it for; unlike a drive's journal offset it
// does not grow, and the stand-in's own extended attributes do not move it.
#pragma once

#include <string>

#include "platform/journal/JournalApi.h"

namespace standin {

// The USN of the item an open descriptor names (an O_PATH one will do); 0 when it cannot be read.
USN fileUsnOf(int fd);
// The same when the caller has read the path the descriptor names (pathOfDescriptor).
USN fileUsnOf(int fd, const std::string& path);

// The path the descriptor names now ("" when it cannot be told).
std::string pathOfDescriptor(int fd);

} // namespace standin
