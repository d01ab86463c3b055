// Changes the stand-in makes to files itself (the cloud-files area writing fetched data,
// dehydrating a file, writing its placeholder state) are no changes by a user, so directory
// watches must not report them as content changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <time.h>

#include "platform/base/WinTypes.h"

namespace standin {

// Call right before changing the item at `linuxPath` (an absolute Linux path as
// standin::toLinuxPath gives it). For the given time, records of the listed kinds for exactly
// that path are dropped by every directory watch of this process. `kinds` takes the
// FILE_NOTIFY_CHANGE_* bits: LAST_WRITE or SIZE drop content changes (FILE_ACTION_MODIFIED);
// ATTRIBUTES is accepted, as attribute changes are never reported anyway. FILE_NAME drops the
// added and removed records of an item the stand-in made and took back (a placeholder it could
// not finish), and only while nothing is at the path; other name records are always reported. Watches read their changes within milliseconds, so a
// few seconds are ample; a later call for the same path extends the time. Each call costs the
// same however many paths are held.
void suppressWatchEvents(const std::string& linuxPath, DWORD kinds, std::chrono::milliseconds duration);

// Call right after the change with what the item looks like now. For the rest of the time,
// records are dropped only while the item still has this inode, size and write time, so that
// a write by another program in the meantime is reported. Until this call (and again after
// the next suppressWatchEvents for the path) records are dropped whatever the item looks like.
void settleWatchSuppression(const std::string& linuxPath, std::uint64_t inode, std::uint64_t size,
                            const timespec& writeTime);

// Whether a record of the given kind (FILE_NOTIFY_CHANGE_* bit) for the path is suppressed now.
bool isWatchEventSuppressed(const std::string& linuxPath, DWORD kind);

} // namespace standin
