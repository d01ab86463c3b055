// Checks that keep the handler's work inside the sync roots: names from the server must be one
// path component, and every path worked on must lie in a registered sync folder.
#pragma once

#include <string>
#include <vector>

#include "Corvane/src/model/SyncTask.h"

namespace qm {

// Not empty, not "." or "..", and without '\', '/', ':' or NUL.
bool isPathComponent(const std::string& name);
// The name is one path component within the platform's length limit; otherwise one error line.
bool acceptName(const std::string& name);
// The path lies in a registered sync folder and has no "." or ".." below it; otherwise one
// error line.
bool acceptSyncPath(const std::string& path);
// The same over the registered roots read before (SyncDataStore::getSandboxRoots).
bool acceptSyncPath(const std::string& path, const std::vector<std::string>& roots);
// Whether the task's placeholder may be made or changed now: a provider runs, the file is no
// temporary file and the task has a cloud id (otherwise one error line).
bool mayTouchPlaceholder(const SyncTask& task);
// The path lies inside the main sync folder (not the folder itself) or in a registered sync
// folder of the user, and has no "." or ".." piece; otherwise one error line.
bool acceptRootPath(const std::string& path);

} // namespace qm
