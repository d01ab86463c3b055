// Registry entries that place the system's sync roots in Explorer: the machine-wide sync-root
// entries under SyncRootManager (one key per sync root, named by its sync-root id
// "<provider>!<SID>!<cloud user id>") and the current user's navigation-pane, desktop and
// This PC entries. An object holds nothing; each call reads the SID, the configuration and the
// registry afresh.
#pragma once

#include <functional>
#include <list>
#include <string>

#include "platform/win32.h"

// Under HKEY_LOCAL_MACHINE, 64-bit view.
static const std::wstring kSyncRootManagerKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager";
// The class of the program's navigation-pane folder, also its sync roots' provider id.
static const std::wstring kProviderGuid = L"{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}";

class WindowsShellExtensions {
public:
    // Sync-root entries.
    std::wstring getCurrentUserSid();
    bool registerSyncRootManager(const std::wstring& providerName, const std::wstring& rootPath);
    // Removes every entry of the provider and the current Windows user (any cloud user) whose
    // root is the path; true when there was nothing to remove or every removal succeeded.
    bool unregisterSyncRootManager(const std::wstring& rootPath, const std::wstring& providerName);
    bool isSyncRootRegistered();
    std::wstring getCurrentUidSyncRoot();
    std::wstring getSyncRootBySuffix(const std::wstring& folderName);
    void getCurrentUidSyncRootAbsolutePath(std::list<std::wstring>& roots);
    void getQMSyncRootAbsolutePath(std::list<std::wstring>& roots);
    void getAllSyncRootAbsolutePath(std::list<std::wstring>& roots);
    void walkCurrentUidSyncRoot(
        const std::function<void(const std::wstring& keyPath, const std::wstring& rootPath)>& visit);
    void deleteAllSyncRootUnderCurrentUid();
    std::wstring newRegistryGuid();

    // Navigation pane and desktop.
    bool registerNavigationClsid();
    bool unregisterClsid_navigation();
    bool unregisterClsid();
    bool registerDesktopNameSpace();
    bool unregisterDesktopNameSpace();
    bool unregisterNavigation();
    bool isDesktopNameSpaceRegistered();
    bool showDesktopIcon();
    bool hideDesktopIcon();
    bool isDesktopIconShown();

    // This PC.
    bool registerMyComputerClsid(const std::wstring& displayName, const std::wstring& icon);
    bool registerMyComputerNameSpace(const std::wstring& displayName);
    bool unregisterMyComputerClsid();
    bool unregisterMyComputerNameSpace();
};
