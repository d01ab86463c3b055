// The dump file a fatal signal writes; everything reached from writeCrashDump is
// async-signal-safe.
#pragma once

#include <string>

namespace standin {

// Keeps the Linux folder for later dumps; false when the path is too long.
bool setCrashDumpFolder(const std::string& linuxFolder);
bool crashDumpFolderSet();

// Writes "crash-<seconds>-<pid>.dmp" into the folder: the signal's number and name, the time
// (seconds since 1970, UTC), the process id and the backtrace, one frame a line.
void writeCrashDump(int signal);

} // namespace standin
