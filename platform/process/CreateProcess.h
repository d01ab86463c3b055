// Starting programs. The command line is split by the Windows rules into the program's
// arguments and handed to it directly; no shell takes part.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Handles.h"
#include "platform/base/SecurityAttributes.h"

#define DEBUG_PROCESS 0x00000001u
#define CREATE_SUSPENDED 0x00000004u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOW 5

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Window and console flags are accepted and have no effect. Standard handles are passed on
// only with STARTF_USESTDHANDLES and inheritHandles; a null one then reads as /dev/null.
// An own environment block and CREATE_SUSPENDED are not served (ERROR_CALL_NOT_IMPLEMENTED).
// The process and thread handles have all rights; the thread handle stands for the process's
// main thread and is signalled when the process ends.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);

namespace standin {

// The Linux file of a program named on a command line. A name with a separator or drive is a
// path; a bare name is looked for in the folder of the running program, the current folder and
// the folders of PATH. A name without an extension is tried with ".exe" first. Empty (with
// ERROR_FILE_NOT_FOUND) when there is no such file.
std::string findProgram(const std::wstring& name);

// Starts a Linux program with the arguments (argv[0] included) and standard descriptors
// (-1 keeps this process's own) in a Linux folder (empty: the current one), with this
// process's environment plus the "NAME=value" entries given (which replace their names). Fills
// the process information on success; sets the last error on failure.
bool startProgram(const std::string& program, const std::vector<std::wstring>& arguments, const int stdDescriptors[3],
                  const std::string& folder, PROCESS_INFORMATION& started,
                  const std::vector<std::string>& environmentAdditions = {});

} // namespace standin
