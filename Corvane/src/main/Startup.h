// The start-up of the sync program: everything from process start until the event loop runs,
// and the exit after it.
#pragma once

#include <string>

// The program's name as Qt gives it (the executable's file name without ".exe"); set by
// killOtherInstances.
extern std::wstring applicationNameW;

// The default logger "Corvane" on "<cpp data>\Logs\Brevan.Provider.log"; always 0. Runs during
// static initialisation, before main.
int initLogger();
// Ends every other copy of the program on this machine (taskkill by image name, without the own
// process id); true when one was ended.
bool killOtherInstances();
// Starts the crash handler with its dumps in "<cpp data>\CrashDumpFiles\"; logs the outcome.
void initCrashpad();
// main's steps; always 0.
int runCorvane(int argc, char** argv);
