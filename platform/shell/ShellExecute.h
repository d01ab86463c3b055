// Shell execution. Every call is recorded in the shell event log as {"event": "ShellExecute",
// "verb", "file", "parameters", "directory", "show", "result"}. What it does:
// - "explorer.exe" and "shell:" locations belong to Explorer: recorded only, success;
// - a program file (".exe") with the verb "open", "runas" or none is started with the
//   parameters split by the Windows command-line rules;
// - a URL, or an existing file or folder with the verb "open", "explore" or none, succeeds and
//   is handed to xdg-open when the machine fact "shellExecute" is "xdg-open";
// - a missing file gives SE_ERR_FNF; another verb gives SE_ERR_NOASSOC.
#pragma once

#include "platform/base/WinTypes.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SEE_MASK_NO_CONSOLE 0x00008000u

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    void* hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// A value above 32 on success, else an error value (SE_ERR_*).
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show);
// hInstApp gets the value ShellExecuteW would return; with SEE_MASK_NOCLOSEPROCESS, hProcess
// gets the started program's process (null when no program was started). FALSE with the last
// error set on failure.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
