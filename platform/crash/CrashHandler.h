// The project's own crash handler. Its report store is a dump folder; once started, a fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) makes the process write one dump file there
// (signal, time, process id, backtrace) on an alternate stack, with async-signal-safe calls
// only, and then end by that same signal.
#pragma once

#include <string>

namespace standin {

// Makes the dump folder ready (Windows-form path; created with its parents). False when it is
// not a folder the process can write into.
bool openCrashDumpFolder(const std::wstring& folder);

// Installs the handlers for dumps into the folder last opened. False when no folder is open or
// a handler cannot be installed.
bool startCrashHandler();

// True once startCrashHandler has succeeded in this process.
bool crashHandlerStarted();

} // namespace standin
