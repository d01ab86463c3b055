// The library's exported C functions, as the outer client declares them. Text in and out is
// UTF-8; returned texts belong to the caller: "dup" ones are released with free, "new" ones
// with delete[].
#pragma once

#define LUMBRA_EXPORT extern "C" __attribute__((visibility("default")))

// Start-up, login and end (the services are started through Ferrow.exe when needed).
LUMBRA_EXPORT int mainInit(const char* json);
LUMBRA_EXPORT int mainLogin(const char* json);
LUMBRA_EXPORT int mainLogout();
LUMBRA_EXPORT int mainQuit();
LUMBRA_EXPORT bool isMaintenanceServiceLive();

// The sync program.
LUMBRA_EXPORT int launchBrevanProcess();
LUMBRA_EXPORT int logout();
LUMBRA_EXPORT int showSyncWindow();
LUMBRA_EXPORT bool isSynchronising();
LUMBRA_EXPORT bool isSystemSupportBrevan();
LUMBRA_EXPORT int quit();
LUMBRA_EXPORT bool isBrevanEnabled();

// Configuration databases and registry.
LUMBRA_EXPORT int setHostConfigToDB(const char* key, const char* value);
LUMBRA_EXPORT char* getHostConfigFromDB(const char* key);                 // dup
LUMBRA_EXPORT int setBatchValueToDB(const char* jsonArray);
LUMBRA_EXPORT int setValueToDB(const char* key, const char* value);
LUMBRA_EXPORT char* getValueFromDB(const char* key);                      // dup
LUMBRA_EXPORT char* loadAllValueFromDB();                                 // dup
LUMBRA_EXPORT char* getValueFromReg(const char* name);                    // dup
LUMBRA_EXPORT char* getValueFromLocalMachineReg(const char* name);        // dup
LUMBRA_EXPORT int setValueFromReg(const char* name, const char* value);

// Mount drive.
LUMBRA_EXPORT int launchMountCloud(const char* json);
LUMBRA_EXPORT int installMountDriver(const char* msiPath);
LUMBRA_EXPORT const char* queryMountDriverStatus();                       // dup
LUMBRA_EXPORT const char* queryMountCloudStatus();                        // dup
LUMBRA_EXPORT const char* queryOccupiedLogicalDrive();                    // dup
LUMBRA_EXPORT bool isMountCloudUploadDownload();
LUMBRA_EXPORT int setMountDriveLetter(const char* letter);
LUMBRA_EXPORT int setMountDriveName(const char* name);
LUMBRA_EXPORT char* getMaxLogicalDriveStrings();                          // new

// Explorer integration.
LUMBRA_EXPORT int showMyComputer(const char* displayName, const char* icon);
LUMBRA_EXPORT int hideMyComputer();
LUMBRA_EXPORT bool needInstallShellExtension();
LUMBRA_EXPORT bool installShellExtension();

// Firewall.
LUMBRA_EXPORT bool AddFirewallAllowRuleForExe(const char* exePath, const char* ruleName);
LUMBRA_EXPORT bool IsFirewallRuleExists(const char* ruleName);
LUMBRA_EXPORT bool DeleteFirewallRule(const char* ruleName);
LUMBRA_EXPORT bool DisableWindowsFirewall();
LUMBRA_EXPORT bool EnableWindowsFirewall();
LUMBRA_EXPORT bool IsFirewallDisabled();

// System information.
LUMBRA_EXPORT char* getBaseBoardSerialNumber();                           // new
LUMBRA_EXPORT char* getBaseBoardUUID();                                   // new
LUMBRA_EXPORT char* getComputerName();                                    // new
LUMBRA_EXPORT char* getMacAddress();                                      // new
LUMBRA_EXPORT char* getUniqueDevID();
LUMBRA_EXPORT char* getSystemDesktopPath();                               // new
LUMBRA_EXPORT char* getSystemDocumentsPath();                             // new
LUMBRA_EXPORT char* getSystemDownloadsPath();                             // new
LUMBRA_EXPORT int getProcessIdByName(const char* fileName);
LUMBRA_EXPORT const char* getExeDescInfo(const char* path);               // dup
LUMBRA_EXPORT char* checkPatchPathRWPermission(const char* jsonArray);    // dup
LUMBRA_EXPORT const char* getSystemPerfSnapshot(unsigned int intervalMs); // dup

// Upgrade prompt files.
LUMBRA_EXPORT const char* getUpgradePromptJson();                         // dup
LUMBRA_EXPORT int clearUpgradePrompt();
LUMBRA_EXPORT int confirmUpgradeFallback(const char* channel);
