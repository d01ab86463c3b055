// System utilities shared by every deliverable: known folders and the program's own folder,
// the outer client's folders, names, error texts, time conversions, network identity, the
// Windows version, Explorer refreshes and restarts, processes, versions and GUIDs.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/win32.h"

// A process found by name. A null handle and zero ids mean "not found"; the caller closes a
// handle that is not null.
struct FoundProcess {
    HANDLE handle = nullptr;
    DWORD processId = 0;
    DWORD parentProcessId = 0;
};

// Folders.
std::wstring getFolderPath(int csidl);
std::wstring getCommonAppDataPath();
std::string getAppDataPathA();
std::string getCppDataDir();
std::wstring getModuleDirectory();
// "<program folder>\BrevanResource.dll,-<id>".
std::wstring getResourceRef(int resourceId);
std::wstring getClientInstallDirectory();
std::wstring getDependentFileDir();

// Names.
std::wstring readComputerName();
std::wstring getUserName();

// The system's message text for an error code, in UTF-8, unchanged (as a rule it ends in
// CR LF). Empty for a code without a message.
std::string lastErrorText(DWORD code);

// Values above 0xFFFFFFFF are set to 0xFFFFFFFF in place; answers the low 32 bits.
DWORD clampToDword(std::uint64_t& value);

// Times. FILETIME counts 100-nanosecond intervals since 1601-01-01.
void timeToFileTime(std::time_t t, LPFILETIME out);
std::uint64_t fileTimeToUint64(FILETIME time);
// "%Y-%m-%d %H:%M:%S" as local time (daylight-saving time as the zone has it on that date).
std::time_t parseLocalTime(const std::string& text);
// The local wall-clock fields of the text's time as a FILETIME (no zone shift).
FILETIME localTimeTextToFileTime(const std::string& text);
// "2024-05-01T08:30:00.123Z" or "2024-05-01 08:30:00+08:00": the fields taken as local time,
// the zone designator dropped; zero when the text cannot be read.
FILETIME parseServerTimeToFileTime(const std::string& text);

// Network identity.
std::string readMacAddress();
std::string getIpAddress();

// The fixed file information of kernel32.dll's version resource; untouched on failure.
void getSystemFileVersion(VS_FIXEDFILEINFO& out);

// Explorer.
void notifyFolderChanged(const std::wstring& path);
void notifyItemChanged(const std::wstring& path);
void notifyThisPcChanged();
void notifyAssociationsChanged();
void openExplorer(const std::wstring& path);
// Ends the current user's Explorer so that it starts again; the location is not used.
void killExplorer(const std::wstring& location);

// Processes.
bool isProcessAlive(DWORD processId);
FoundProcess findProcessByName(const std::wstring& name);
FoundProcess findHalvoryProcess();
bool terminateProcessById(DWORD processId);
DWORD getCurrentProcessId();
bool canOpenPath(const std::wstring& path);

// 1, 0 or -1 as version a is above, equal to or below version b.
int compareVersion(const std::string& a, const std::string& b);
std::string newGuidString();
// Runs the command line (never through a shell) and appends what it writes to standard output
// and standard error to the output. 0, or -1 when the command could not be started.
int execCmd(const std::string& commandLine, std::string& output);
