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

// Logs the warning and hands back the caller's failure value unchanged, so each stub chooses its
// own value.
template <typename T>
T notBuilt(const char* name, T failure)
{
    spdlog::warn("{} not built yet", name);
    return failure;
}

// The failure values of the text results: an empty text of the export's allocator.
char* dupEmpty()
{
    // The text comes from strdup, so the caller releases it with free.
    return ::strdup("");
}

} // namespace

int launchBrevanProcess()
{
    logEntry("launchBrevanProcess");
    // Most int stubs fail with -1; logout and quit use 1, and setBatchValueToDB uses 0.
    return notBuilt<int>("launchBrevanProcess", -1);
}

int logout()
{
    logEntry("logout");
    // Fails with 1 rather than -1.
    return notBuilt<int>("logout", 1);
}

int showSyncWindow()
{
    logEntry("showSyncWindow");
    return notBuilt<int>("showSyncWindow", -1);
}

bool isSynchronising()
{
    logEntry("isSynchronising");
    // A caller cannot tell this false from a real answer of no.
    return notBuilt<bool>("isSynchronising", false);
}

bool isSystemSupportBrevan()
{
    logEntry("isSystemSupportBrevan");
    return notBuilt<bool>("isSystemSupportBrevan", false);
}

int quit()
{
    logEntry("quit");
    // Same failure value, 1, as logout.
    return notBuilt<int>("quit", 1);
}

bool isBrevanEnabled()
{
    logEntry("isBrevanEnabled");
    return notBuilt<bool>("isBrevanEnabled", false);
}

int setHostConfigToDB(const char* key, const char* value)
{
    // Both arguments are passed to logEntry; the registry and drive stubs further down pass none,
    // since their parameters are unnamed.
    logEntry("setHostConfigToDB", {key, value});
    return notBuilt<int>("setHostConfigToDB", -1);
}

char* getHostConfigFromDB(const char* key)
{
    logEntry("getHostConfigFromDB", {key});
    // dupEmpty runs as an argument of notBuilt, so the text is allocated before the warning is
    // logged.
    return notBuilt<char*>("getHostConfigFromDB", dupEmpty());
}

int setBatchValueToDB(const char* jsonArray)
{
    logEntry("setBatchValueToDB", {jsonArray});
    // Unlike the other int stubs, this one returns 0.
    return notBuilt<int>("setBatchValueToDB", 0);
}

int setValueToDB(const char* key, const char* value)
{
    logEntry("setValueToDB", {key, value});
    return notBuilt<int>("setValueToDB", -1);
}

char* getValueFromDB(const char* key)
{
    logEntry("getValueFromDB", {key});
    return notBuilt<char*>("getValueFromDB", dupEmpty());
}

char* loadAllValueFromDB()
{
    logEntry("loadAllValueFromDB");
    return notBuilt<char*>("loadAllValueFromDB", dupEmpty());
}

// The key parameter is unnamed, so it never reaches the entry line.
char* getValueFromReg(const char*)
{
    logEntry("getValueFromReg");
    return notBuilt<char*>("getValueFromReg", dupEmpty());
}

char* getValueFromLocalMachineReg(const char*)
{
    logEntry("getValueFromLocalMachineReg");
    return notBuilt<char*>("getValueFromLocalMachineReg", dupEmpty());
}

int setValueFromReg(const char*, const char*)
{
    logEntry("setValueFromReg");
    return notBuilt<int>("setValueFromReg", -1);
}

int launchMountCloud(const char* json)
{
    logEntry("launchMountCloud", {json});
    return notBuilt<int>("launchMountCloud", -1);
}

int installMountDriver(const char* msiPath)
{
    logEntry("installMountDriver", {msiPath});
    return notBuilt<int>("installMountDriver", -1);
}

const char* queryMountDriverStatus()
{
    logEntry("queryMountDriverStatus");
    // The strdup copy is returned through a const pointer, but the caller still owns it and frees
    // it.
    return notBuilt<const char*>("queryMountDriverStatus", dupEmpty());
}

const char* queryMountCloudStatus()
{
    logEntry("queryMountCloudStatus");
    return notBuilt<const char*>("queryMountCloudStatus", dupEmpty());
}

const char* queryOccupiedLogicalDrive()
{
    logEntry("queryOccupiedLogicalDrive");
    return notBuilt<const char*>("queryOccupiedLogicalDrive", dupEmpty());
}

bool isMountCloudUploadDownload()
{
    logEntry("isMountCloudUploadDownload");
    return notBuilt<bool>("isMountCloudUploadDownload", false);
}

int setMountDriveLetter(const char*)
{
    logEntry("setMountDriveLetter");
    return notBuilt<int>("setMountDriveLetter", -1);
}

int setMountDriveName(const char*)
{
    logEntry("setMountDriveName");
    return notBuilt<int>("setMountDriveName", -1);
}

char* getMaxLogicalDriveStrings()
{
    logEntry("getMaxLogicalDriveStrings");
    // The only text stub whose failure value is null instead of an empty text.
    return notBuilt<char*>("getMaxLogicalDriveStrings", nullptr);
}

int showMyComputer(const char* displayName, const char* icon)
{
    logEntry("showMyComputer", {displayName, icon});
    return notBuilt<int>("showMyComputer", -1);
}

int hideMyComputer()
{
    logEntry("hideMyComputer");
    return notBuilt<int>("hideMyComputer", -1);
}

bool needInstallShellExtension()
{
    logEntry("needInstallShellExtension");
    // Every bool stub returns false.
    return notBuilt<bool>("needInstallShellExtension", false);
}

bool installShellExtension()
{
    logEntry("installShellExtension");
    return notBuilt<bool>("installShellExtension", false);
}
