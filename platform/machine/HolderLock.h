// A lock on a file of the machine root that says some process holds what the file stands for
// (a provider's claim of its sync root, the filter pair's lock). It belongs to the open file,
// so it lasts while any descriptor of that open lives, passed to another process or inherited,
// and ends with the last of them, a kill included. A look at it takes nothing: a look that took
// a lock of its own, however briefly, would make a claim in the same instant fail as if another
// process held it.
#pragma once

#include <string>

namespace standin {

// Takes the lock without waiting (fd open for writing); false when another open holds it.
bool takeHolderLock(int fd);
// Whether an open of the file at the path holds the lock (false when there is no file).
bool holderLockHeld(const std::string& path);

} // namespace standin
