// The launcher of the outer client: picks the version to run from the install layout, moves a
// flat install into a version folder first (or starts it where it lies when it cannot move), starts that version's "Halvory.exe" with the
// launcher's own arguments and, after a version change, removes the old version folders once
// no client runs from them.
#pragma once

#include <string>

#include "CommonPart/system/WaitClock.h"
#include "platform/win32.h"

namespace HalvoryLauncher {

void initLauncherLogger();
std::wstring getExeDirectory();
std::wstring buildCommandLine(const std::wstring& executable, int count, LPWSTR* arguments);
bool launchVersion(const std::wstring& root, const std::wstring& version, int count, LPWSTR* arguments);
// Starts the program in the folder with the launcher's arguments, without waiting; the version
// names it in the failure line.
bool launchProgram(const std::wstring& executable, const std::wstring& folder, const std::wstring& version, int count,
                   LPWSTR* arguments);
bool isPathUnderDir(const std::wstring& path, const std::wstring& folder);
bool isProcessImageUnderDir(DWORD processId, const std::wstring& folder);
bool isDirInUse(const std::wstring& folder);
bool waitDirFree(const std::wstring& folder, DWORD timeoutMs, qm::WaitClock& clock);

// The launcher's steps for a command line and an install root (empty: the launcher's folder
// could not be found); 0 when the client was started, else 1. The caller owns the logger.
int runLauncher(LPCWSTR commandLine, const std::wstring& root, qm::WaitClock& clock);

} // namespace HalvoryLauncher
