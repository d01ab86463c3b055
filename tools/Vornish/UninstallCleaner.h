// The uninstall cleaner: removes what the sync program left on the machine. Three modes by
// the command line: none (the current user's sync roots, Explorer entries and tables),
// "clear" ["alldata"] (the product data folder), or one sync-root path to unregister.
#pragma once

#include <string>

#include "CommonPart/system/WaitClock.h"

namespace qm {

// The program's file log; failures are written to standard output and the program goes on.
void initCleanerLogger();

bool unregisterSyncRootPath(const std::wstring& path);
// One sync root of the current user: unregistered, then its registry key deleted.
void unregisterSyncRootEntry(const std::wstring& keyPath, const std::wstring& rootPath);
// Ends the service processes and empties the product data folder.
bool clearMaintenanceFiles(WaitClock& clock);

// The program's steps; always 0.
int runCleaner(int argc, char** argv, WaitClock& clock);

} // namespace qm
