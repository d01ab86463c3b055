// Checks that keep the handler's work inside the sync roots: names from the server must be one
// path component, and every path worked on at the word of the server or of another program
// must lie in a sync root, by its text and by where it really lies on the disk.
#pragma once

#include <string>
#include <vector>

#include "Corvane/src/model/SyncTask.h"
#include "platform/base/WinTypes.h"

namespace qm {

// Where the path really lies: its normal form is the root or below it, every folder link met
// on the way from the root leads to a place inside the root's real location, and no other link
// (a link to a file, a broken link) stands on the way, the item itself included. The parts of
// the path that do not exist yet are fine. No line.
bool liesReallyInside(const std::string& root, const std::string& path);
// The same walk from a folder already found to lie really inside the root (the root itself,
// or a folder at or above the path that an earlier check passed through). A given
// `itemAttributes` gets the item's own attributes on the way (INVALID_FILE_ATTRIBUTES when it
// does not exist; not set when the walk refuses the path).
bool liesReallyInsideFrom(const std::string& root, const std::string& checkedFolder, const std::string& path,
                          DWORD* itemAttributes = nullptr);
// The path lies below a registered sync folder (or is one), every piece below it one path
// component, and really inside it. No line.
bool isSyncTarget(const std::string& path);
bool isSyncTarget(const std::string& path, const std::vector<std::string>& roots);
// The same, walking from checkedFolder when it lies in the path's root and the path in it, and
// telling the item's own attributes (see liesReallyInsideFrom).
bool isSyncTarget(const std::string& path, const std::vector<std::string>& roots, const std::string& checkedFolder,
                  DWORD* itemAttributes = nullptr);

// True, after one line, when the item is a link (symbolic link or junction): a walk of the
// engine never goes through one and a link is never uploaded.
bool skipLink(const std::string& path);
// The same for an entry a folder search found, from the attributes the search reported.
bool skipLink(const std::string& path, DWORD foundAttributes);

// Not empty, not "." or "..", and without '\', '/', ':' or NUL.
bool isPathComponent(const std::string& name);
// The name is one path component within the platform's length limit; otherwise one error line.
bool acceptName(const std::string& name);
// isSyncTarget; otherwise one error line.
bool acceptSyncPath(const std::string& path);
// The same over the registered roots read before (SyncDataStore::getSandboxRoots).
bool acceptSyncPath(const std::string& path, const std::vector<std::string>& roots);
// The same walking from checkedFolder, telling the item's own attributes (see liesReallyInsideFrom).
bool acceptSyncPath(const std::string& path, const std::vector<std::string>& roots, const std::string& checkedFolder,
                    DWORD* itemAttributes);
// Whether the task's placeholder may be made or changed now: a provider runs, the file is no
// temporary file and the task has a cloud id (otherwise one error line).
bool mayTouchPlaceholder(const SyncTask& task);
// The path lies inside the main sync folder (not the folder itself) or in a registered sync
// folder of the user, has no "." or ".." piece and lies really inside that root (see
// liesReallyInside); otherwise one error line. Every local change made on the server's word
// passes this check.
bool acceptRootPath(const std::string& path);

} // namespace qm
