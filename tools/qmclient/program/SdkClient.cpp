/*
 * Drives Lumbra.dll: the constructor loads it, the destructor frees it, and function looks up
 * exports by name, yielding null when the library is missing. initialiseAndLogin calls mainInit
 * and then mainLogin with JSON text, while call serves single exports by name. kExports assigns
 * each export a Shape; the shape fixes both the C signature the symbol is cast to and which
 * allocator releases a text result. call checks the argument count against argumentsOf before
 * callShape casts and invokes the symbol.
 */
#include "tools/qmclient/program/SdkClient.h"

#include <cstdlib>
#include <cstring>

#include "CommonPart/text/TextConversion.h"

namespace qm::client {
namespace {

// How an export is called and how its result is released.
enum class Shape { IntVoid, IntText, IntTwo, BoolVoid, BoolText, BoolTwo, DupVoid, DupText, DupNumber, NewVoid };

struct Export {
    const char* name;
    Shape shape;
};

// call reaches only the names listed here, spelt exactly as exported, even if the library exports
// more.
const Export kExports[] = {
    {"mainInit", Shape::IntText}, {"mainLogin", Shape::IntText}, {"mainLogout", Shape::IntVoid},
    {"mainQuit", Shape::IntVoid}, {"isMaintenanceServiceLive", Shape::BoolVoid},
    {"launchBrevanProcess", Shape::IntVoid}, {"logout", Shape::IntVoid}, {"showSyncWindow", Shape::IntVoid},
    {"isSynchronising", Shape::BoolVoid}, {"isSystemSupportBrevan", Shape::BoolVoid}, {"quit", Shape::IntVoid},
    {"isBrevanEnabled", Shape::BoolVoid}, {"setHostConfigToDB", Shape::IntTwo}, {"getHostConfigFromDB", Shape::DupText},
    {"setBatchValueToDB", Shape::IntText}, {"setValueToDB", Shape::IntTwo}, {"getValueFromDB", Shape::DupText},
    {"loadAllValueFromDB", Shape::DupVoid}, {"getValueFromReg", Shape::DupText},
    {"getValueFromLocalMachineReg", Shape::DupText}, {"setValueFromReg", Shape::IntTwo},
    {"launchMountCloud", Shape::IntText}, {"installMountDriver", Shape::IntText},
    {"queryMountDriverStatus", Shape::DupVoid}, {"queryMountCloudStatus", Shape::DupVoid},
    {"queryOccupiedLogicalDrive", Shape::DupVoid}, {"isMountCloudUploadDownload", Shape::BoolVoid},
    {"setMountDriveLetter", Shape::IntText}, {"setMountDriveName", Shape::IntText},
    {"getMaxLogicalDriveStrings", Shape::NewVoid}, {"showMyComputer", Shape::IntTwo},
    {"hideMyComputer", Shape::IntVoid}, {"needInstallShellExtension", Shape::BoolVoid},
    {"installShellExtension", Shape::BoolVoid}, {"AddFirewallAllowRuleForExe", Shape::BoolTwo},
    {"IsFirewallRuleExists", Shape::BoolText}, {"DeleteFirewallRule", Shape::BoolText},
    {"DisableWindowsFirewall", Shape::BoolVoid}, {"EnableWindowsFirewall", Shape::BoolVoid},
    {"IsFirewallDisabled", Shape::BoolVoid}, {"getBaseBoardSerialNumber", Shape::NewVoid},
    {"getBaseBoardUUID", Shape::NewVoid}, {"getComputerName", Shape::NewVoid}, {"getMacAddress", Shape::NewVoid},
    {"getUniqueDevID", Shape::NewVoid}, {"getSystemDesktopPath", Shape::NewVoid},
    {"getSystemDocumentsPath", Shape::NewVoid}, {"getSystemDownloadsPath", Shape::NewVoid},
    {"getProcessIdByName", Shape::IntText}, {"getExeDescInfo", Shape::DupText},
    {"checkPatchPathRWPermission", Shape::DupText}, {"getSystemPerfSnapshot", Shape::DupNumber},
    {"getUpgradePromptJson", Shape::DupVoid}, {"clearUpgradePrompt", Shape::IntVoid},
    {"confirmUpgradeFallback", Shape::IntText},
};

// DupNumber takes a single word, which callShape parses as an unsigned decimal.
int argumentsOf(Shape shape)
{
    switch (shape) {
    case Shape::IntText: case Shape::BoolText: case Shape::DupText: case Shape::DupNumber: return 1;
    case Shape::IntTwo: case Shape::BoolTwo: return 2;
    default: return 0;
    }
}

// A text result: "(null)" for NULL; released with its allocator.
std::string takeText(char* text, bool dup)
{
    if (text == nullptr)
        return "(null)";
    std::string result = text;
    // Dup shapes are released with free and NewVoid with delete[]; releasing with the other
    // allocator is undefined behaviour, so the shape must match the export.
    if (dup)
        std::free(text);
    else
        delete[] text;
    return result;
}

std::string callShape(FARPROC symbol, Shape shape, const std::vector<std::string>& a)
{
    // The pointer argument only carries a type: its null value is never used, and decltype turns
    // it into the function-pointer type the symbol is cast to.
    auto as = [symbol](auto* type) { return reinterpret_cast<decltype(type)>(symbol); };
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    switch (shape) {
    case Shape::IntVoid: return std::to_string(as(static_cast<int (*)()>(nullptr))());
    case Shape::IntText: return std::to_string(as(static_cast<int (*)(const char*)>(nullptr))(a[0].c_str()));
    case Shape::IntTwo:
        return std::to_string(as(static_cast<int (*)(const char*, const char*)>(nullptr))(a[0].c_str(), a[1].c_str()));
    case Shape::BoolVoid: return flag(as(static_cast<bool (*)()>(nullptr))());
    case Shape::BoolText: return flag(as(static_cast<bool (*)(const char*)>(nullptr))(a[0].c_str()));
    case Shape::BoolTwo:
        return flag(as(static_cast<bool (*)(const char*, const char*)>(nullptr))(a[0].c_str(), a[1].c_str()));
    case Shape::DupVoid: return takeText(as(static_cast<char* (*)()>(nullptr))(), true);
    case Shape::DupText: return takeText(as(static_cast<char* (*)(const char*)>(nullptr))(a[0].c_str()), true);
    case Shape::DupNumber:
        // strtoul reads base 10, and text that is no number gives 0.
        return takeText(as(static_cast<char* (*)(unsigned)>(nullptr))(static_cast<unsigned>(std::strtoul(a[0].c_str(), nullptr, 10))), true);
    case Shape::NewVoid: return takeText(as(static_cast<char* (*)()>(nullptr))(), false);
    }
    // Not reached for any Shape value listed in the switch.
    return {};
}

} // namespace

std::wstring programFolder()
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The length the call returns bounds the string, so the zero padding of the buffer is left
    // out.
    const std::wstring path(self, length);
    // E.g. C:\qm\qmclient.exe gives C:\qm; with no backslash, find_last_of gives npos and the
    // whole path is returned.
    return path.substr(0, path.find_last_of(L'\\'));
}

// library_ stays null when the load fails, which loaded() reports and every later lookup respects.
SdkClient::SdkClient() : library_(LoadLibraryW(L"Lumbra.dll"))
{
}

SdkClient::~SdkClient()
{
    if (library_ != nullptr)
        FreeLibrary(library_);
}

FARPROC SdkClient::function(const char* name) const
{
    return library_ != nullptr ? GetProcAddress(library_, name) : nullptr;
}

int SdkClient::initialiseAndLogin(const std::string& hostConfigDbPath, const nlohmann::json& login, std::string& failed)
{
    // Both exports are looked up before either runs, so a missing one fails with -1 before
    // mainInit is called.
    auto mainInit = reinterpret_cast<int (*)(const char*)>(function("mainInit"));
    auto mainLogin = reinterpret_cast<int (*)(const char*)>(function("mainLogin"));
    if (mainInit == nullptr || mainLogin == nullptr) {
        failed = "Lumbra.dll";
        return -1;
    }
    // cppPath ends in a backslash, e.g. C:\qm\; electronDbPath is sent empty.
    const nlohmann::json init = {{"hostConfPath", hostConfigDbPath}, {"electronDbPath", ""},
                                 {"cppPath", wideToUtf8(programFolder()) + "\\"}};
    if (const int result = mainInit(init.dump().c_str()); result != 0) {
        failed = "mainInit";
        return result;
    }
    // mainLogin runs only after mainInit returned 0; failed names whichever export's nonzero
    // result is returned.
    if (const int result = mainLogin(login.dump().c_str()); result != 0) {
        failed = "mainLogin";
        return result;
    }
    return 0;
}

int SdkClient::setHostConfig(const std::string& key, const std::string& value) const
{
    auto set = reinterpret_cast<int (*)(const char*, const char*)>(function("setHostConfigToDB"));
    // -1 only when the export is missing; otherwise the export's own result.
    return set != nullptr ? set(key.c_str(), value.c_str()) : -1;
}

bool SdkClient::call(const std::string& name, const std::vector<std::string>& arguments, std::string& result)
{
    for (const Export& entry : kExports) {
        if (name != entry.name)
            continue;
        const FARPROC symbol = function(entry.name);
        // A wrong argument count fails the same way as an unknown name; callShape indexes the
        // arguments without checking, so this test guards it.
        if (symbol == nullptr || static_cast<int>(arguments.size()) != argumentsOf(entry.shape))
            return false;
        result = callShape(symbol, entry.shape, arguments);
        return true;
    }
    return false;
}

} // namespace qm::client
