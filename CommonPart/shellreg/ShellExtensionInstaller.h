// Replaces, registers, unregisters and removes the Explorer extension and the uninstall cleaner
// in an install folder, and finds processes by name. An object holds nothing; make one on the
// stack for a call. Every failure is logged and turned into the result.
#pragma once

#include <functional>
#include <list>
#include <set>
#include <string>

#include "platform/win32.h"

// Decides whether a file (Windows path) may be put in place and registered.
using ModuleCheck = std::function<bool(const std::wstring& path)>;

// A check that accepts a file whose SHA-256 digest (64 hexadecimal digits, either case) is in
// the list.
ModuleCheck sha256ModuleCheck(std::set<std::string> allowedDigests);

// True when the file and its folder belong to the system or to this user and no one else can
// write them; otherwise logs the path and answers false.
bool isProtectedFromOtherUsers(const std::wstring& path);

class ShellExtensionInstaller {
public:
    // Moves the new extension and cleaner from the new folder into the install folder and
    // registers the extension. A new file is put in place only when no other user can have
    // changed it or its folder, and when it passes the caller's check (if one is given). True
    // when the new extension was moved into place and registered.
    bool upgradeShellExtension(const std::wstring& installFolder, const std::wstring& newFolder,
                               const ModuleCheck& check = {});
    // Unregisters and deletes the extension's modules and starts the uninstall cleaner.
    bool uninstallShellExtension(const std::wstring& installFolder);

    bool isSystemSupported();
    bool isWindows11();

    HRESULT registerShellExtension(const std::wstring& dllPath);
    HRESULT unregisterShellExtension();
    HRESULT testCopyHookClass();
    int freeUnusedLibraries();

    // Start the system's regsvr32.exe (by its full path) on the module, without waiting.
    bool registerDll(std::wstring path);
    bool unregisterDll(std::wstring path);
    void launchProcess(std::wstring program, std::wstring parameters);

    // Ends every process (but this one and "OmbrixTools.exe") whose module paths contain one
    // of the names; true when each of them ended.
    bool killModuleHolders(const std::list<std::wstring>& moduleNames);

    HANDLE openProcessByNamePrefix(const std::string& name);
    DWORD findProcessIdByName(std::wstring exeName);
    DWORD findMainExplorerPid();
    std::wstring getParentProcessName(DWORD processId);

    bool moveFileWhenFree(std::wstring source, std::wstring destination);
    bool copyFileWhenFree(std::wstring source, std::wstring destination);
    bool deleteFileWhenFree(std::wstring path);
    void waitUntilFileFree(std::wstring path, int timeoutMs);
    bool isFileFree(std::wstring path);
};
