// A second name (hard link) that another program made for a placeholder with all its data. The
// placeholder's state is one record of the file, written under its first name; the new name is
// given a file of its own with the same bytes, times and mode, so that each name is one file for
// the sync (the new one is uploaded at its path) and neither name takes the other's place.
#pragma once

#include <string>

namespace standin {

// Gives the name at `linuxPath` a file of its own when it is such a second name; false when it
// is none, or (one log line) when the copy failed and the name is left as it was.
bool separateSecondName(const std::string& linuxPath);
// Gives the name a file of its own with the bytes, times and mode the file has now (its data
// must be present); false (one log line) when the copy failed and the name is left as it was.
bool giveFileOfItsOwn(const std::string& linuxPath);

} // namespace standin
