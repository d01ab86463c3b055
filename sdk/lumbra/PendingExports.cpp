// The exports of the families still to come: each writes its entry line (where it has one)
// and "<name> not built yet", and returns its failure value.
#include <cstdlib>
#include <cstring>
#include <new>

#include <spdlog/spdlog.h>

#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"

using qm::sdk::logEntry;
using qm::sdk::logEntryWithTail;
using qm::sdk::text;

namespace {

template <typename T>
T notBuilt(const char* name, T failure)
{
    spdlog::warn("{} not built yet", name);
    return failure;
}

// The failure values of the text results: an empty text of the export's allocator.
char* dupEmpty()
{
    return ::strdup("");
}

char* newEmpty()
{
    return new (std::nothrow) char[1]{};
}

} // namespace






























bool AddFirewallAllowRuleForExe(const char* exePath, const char* ruleName)
{
    logEntryWithTail("AddFirewallAllowRuleForExe", " | exePath:" + text(exePath) + ", ruleName:" + text(ruleName));
    return notBuilt<bool>("AddFirewallAllowRuleForExe", false);
}

bool IsFirewallRuleExists(const char*)
{
    return notBuilt<bool>("IsFirewallRuleExists", false);
}

bool DeleteFirewallRule(const char* ruleName)
{
    logEntryWithTail("DeleteFirewallRule", " | ruleName:" + text(ruleName));
    return notBuilt<bool>("DeleteFirewallRule", false);
}

bool DisableWindowsFirewall()
{
    logEntryWithTail("DisableWindowsFirewall", " | DisableWindowsFirewall");
    return notBuilt<bool>("DisableWindowsFirewall", false);
}

bool EnableWindowsFirewall()
{
    logEntryWithTail("EnableWindowsFirewall", " | EnableWindowsFirewall");
    return notBuilt<bool>("EnableWindowsFirewall", false);
}

bool IsFirewallDisabled()
{
    return notBuilt<bool>("IsFirewallDisabled", false);
}

char* getBaseBoardSerialNumber()
{
    logEntry("getBaseBoardSerialNumber");
    return notBuilt<char*>("getBaseBoardSerialNumber", nullptr);
}

char* getBaseBoardUUID()
{
    logEntry("getBaseBoardUUID");
    return notBuilt<char*>("getBaseBoardUUID", nullptr);
}

char* getComputerName()
{
    logEntry("getComputerName");
    return notBuilt<char*>("getComputerName", newEmpty());
}

char* getMacAddress()
{
    logEntry("getMacAddress");
    return notBuilt<char*>("getMacAddress", nullptr);
}

char* getUniqueDevID()
{
    logEntry("getUniqueDevID");
    return notBuilt<char*>("getUniqueDevID", nullptr);
}

char* getSystemDesktopPath()
{
    logEntry("getSystemDesktopPath");
    return notBuilt<char*>("getSystemDesktopPath", newEmpty());
}

char* getSystemDocumentsPath()
{
    logEntry("getSystemDocumentsPath");
    return notBuilt<char*>("getSystemDocumentsPath", newEmpty());
}

char* getSystemDownloadsPath()
{
    logEntry("getSystemDownloadsPath");
    return notBuilt<char*>("getSystemDownloadsPath", newEmpty());
}

int getProcessIdByName(const char* fileName)
{
    logEntry("getProcessIdByName", {fileName});
    return notBuilt<int>("getProcessIdByName", 0);
}

const char* getExeDescInfo(const char*)
{
    logEntry("getExeDescInfo");
    return notBuilt<const char*>("getExeDescInfo", nullptr);
}

char* checkPatchPathRWPermission(const char* jsonArray)
{
    logEntry("checkPatchPathRWPermission", {jsonArray});
    return notBuilt<char*>("checkPatchPathRWPermission", dupEmpty());
}

const char* getSystemPerfSnapshot(unsigned int)
{
    logEntry("getSystemPerfSnapshot");
    return notBuilt<const char*>("getSystemPerfSnapshot", dupEmpty());
}

const char* getUpgradePromptJson()
{
    return notBuilt<const char*>("getUpgradePromptJson", dupEmpty());
}

int clearUpgradePrompt()
{
    return notBuilt<int>("clearUpgradePrompt", 1);
}

int confirmUpgradeFallback(const char*)
{
    return notBuilt<int>("confirmUpgradeFallback", 1);
}
