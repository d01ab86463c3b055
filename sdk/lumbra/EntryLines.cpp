#include "sdk/lumbra/EntryLines.h"

#include <cstring>

#include <spdlog/spdlog.h>

namespace qm::sdk {
namespace {

struct Signature {
    const char* name;
    const char* text;
};

const Signature kSignatures[] = {
    {"mainInit", "int __cdecl mainInit(const char *)"},
    {"mainLogin", "int __cdecl mainLogin(const char *)"},
    {"mainLogout", "int __cdecl mainLogout(void)"},
    {"mainQuit", "int __cdecl mainQuit(void)"},
    {"isMaintenanceServiceLive", "bool __cdecl isMaintenanceServiceLive(void)"},
    {"launchBrevanProcess", "int __cdecl launchBrevanProcess(void)"},
    {"logout", "int __cdecl logout(void)"},
    {"showSyncWindow", "int __cdecl showSyncWindow(void)"},
    {"isSynchronising", "bool __cdecl isSynchronising(void)"},
    {"isSystemSupportBrevan", "bool __cdecl isSystemSupportBrevan(void)"},
    {"quit", "int __cdecl quit(void)"},
    {"isBrevanEnabled", "bool __cdecl isBrevanEnabled(void)"},
    {"setHostConfigToDB", "int __cdecl setHostConfigToDB(const char *,const char *)"},
    {"getHostConfigFromDB", "char *__cdecl getHostConfigFromDB(const char *)"},
    {"setBatchValueToDB", "int __cdecl setBatchValueToDB(const char *)"},
    {"setValueToDB", "int __cdecl setValueToDB(const char *,const char *)"},
    {"getValueFromDB", "char *__cdecl getValueFromDB(const char *)"},
    {"loadAllValueFromDB", "char *__cdecl loadAllValueFromDB(void)"},
    {"getValueFromReg", "char *__cdecl getValueFromReg(const char *)"},
    {"getValueFromLocalMachineReg", "char *__cdecl getValueFromLocalMachineReg(const char *)"},
    {"setValueFromReg", "int __cdecl setValueFromReg(const char *,const char *)"},
    {"launchMountCloud", "int __cdecl launchMountCloud(const char *)"},
    {"installMountDriver", "int __cdecl installMountDriver(const char *)"},
    {"queryMountDriverStatus", "const char *__cdecl queryMountDriverStatus(void)"},
    {"queryMountCloudStatus", "const char *__cdecl queryMountCloudStatus(void)"},
    {"queryOccupiedLogicalDrive", "const char *__cdecl queryOccupiedLogicalDrive(void)"},
    {"isMountCloudUploadDownload", "bool __cdecl isMountCloudUploadDownload(void)"},
    {"setMountDriveLetter", "int __cdecl setMountDriveLetter(const char *)"},
    {"setMountDriveName", "int __cdecl setMountDriveName(const char *)"},
    {"getMaxLogicalDriveStrings", "char *__cdecl getMaxLogicalDriveStrings(void)"},
    {"showMyComputer", "int __cdecl showMyComputer(const char *,const char *)"},
    {"hideMyComputer", "int __cdecl hideMyComputer(void)"},
    {"needInstallShellExtension", "bool __cdecl needInstallShellExtension(void)"},
    {"installShellExtension", "bool __cdecl installShellExtension(void)"},
    {"AddFirewallAllowRuleForExe", "bool __cdecl AddFirewallAllowRuleForExe(const char *,const char *)"},
    {"IsFirewallRuleExists", "bool __cdecl IsFirewallRuleExists(const char *)"},
    {"DeleteFirewallRule", "bool __cdecl DeleteFirewallRule(const char *)"},
    {"DisableWindowsFirewall", "bool __cdecl DisableWindowsFirewall(void)"},
    {"EnableWindowsFirewall", "bool __cdecl EnableWindowsFirewall(void)"},
    {"IsFirewallDisabled", "bool __cdecl IsFirewallDisabled(void)"},
    {"getBaseBoardSerialNumber", "char *__cdecl getBaseBoardSerialNumber(void)"},
    {"getBaseBoardUUID", "char *__cdecl getBaseBoardUUID(void)"},
    {"getComputerName", "char *__cdecl getComputerName(void)"},
    {"getMacAddress", "char *__cdecl getMacAddress(void)"},
    {"getUniqueDevID", "char *__cdecl getUniqueDevID(void)"},
    {"getSystemDesktopPath", "char *__cdecl getSystemDesktopPath(void)"},
    {"getSystemDocumentsPath", "char *__cdecl getSystemDocumentsPath(void)"},
    {"getSystemDownloadsPath", "char *__cdecl getSystemDownloadsPath(void)"},
    {"getProcessIdByName", "int __cdecl getProcessIdByName(const char *)"},
    {"getExeDescInfo", "const char *__cdecl getExeDescInfo(const char *)"},
    {"checkPatchPathRWPermission", "char *__cdecl checkPatchPathRWPermission(const char *)"},
    {"getSystemPerfSnapshot", "const char *__cdecl getSystemPerfSnapshot(unsigned int)"},
    {"getUpgradePromptJson", "const char *__cdecl getUpgradePromptJson(void)"},
    {"clearUpgradePrompt", "int __cdecl clearUpgradePrompt(void)"},
    {"confirmUpgradeFallback", "int __cdecl confirmUpgradeFallback(const char *)"},
    {"getCPUID",
     "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> > __cdecl getCPUID(void)"},
};

} // namespace

const char* signatureOf(const char* name)
{
    for (const Signature& signature : kSignatures)
        if (std::strcmp(signature.name, name) == 0)
            return signature.text;
    return "";
}

void logEntry(const char* name)
{
    spdlog::info("{}", signatureOf(name));
}

void logEntry(const char* name, std::initializer_list<const char*> arguments)
{
    std::string joined;
    bool first = true;
    for (const char* argument : arguments) {
        if (!first)
            joined += ',';
        joined += text(argument);
        first = false;
    }
    logEntryWithTail(name, " | " + joined);
}

void logEntryWithTail(const char* name, const std::string& tail)
{
    spdlog::info("{}{}", signatureOf(name), tail);
}

} // namespace qm::sdk
