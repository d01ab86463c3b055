// The outer client's questions about the mounted drive, its driver and the drives.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/UserConfig.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"
#include "sdk/mount/DriveLetters.h"
#include "sdk/mount/MountStatus.h"

namespace {

// The mount is reported busy with uploads or downloads while this file exists.
const char* const kBusyMarker = "C:\\Windows\\Temp\\HalvorySlientUpdate\\OmbrixMountCloud.lock";

const char* dupText(const std::string& value)
{
    // Text results are strdup copies, which the caller releases with free.
    return ::strdup(value.c_str());
}

} // namespace

const char* queryMountDriverStatus()
{
    qm::sdk::logEntry("queryMountDriverStatus");
    try {
        const std::wstring driver = getFolderPath(CSIDL_PROGRAM_FILESX86) + L"\\WinFsp\\bin\\winfsp-x64.sys";
        // Only the presence of the driver file under the 32-bit program files folder is checked;
        // the result is {"installStatus":"installed"} or {"installStatus":"unInstalled"}.
        const nlohmann::json state = {{"installStatus", pathExists(wideToUtf8(driver)) ? "installed" : "unInstalled"}};
        spdlog::info("queryMountDriverStatus. Json:{}", state.dump());
        return dupText(state.dump());
    } catch (const std::exception& error) {
        spdlog::error("queryMountDriverStatus failed.Error:{}", error.what());
        // An exception gives an empty text rather than null.
        return dupText("");
    }
}

const char* queryMountCloudStatus()
{
    qm::sdk::logEntry("queryMountCloudStatus");
    try {
        return dupText(qm::sdk::queryMountState());
    } catch (const std::exception& error) {
        spdlog::error("queryMountCloudStatus failed.Error: {}", error.what());
        return dupText("");
    }
}

const char* queryOccupiedLogicalDrive()
{
    qm::sdk::logEntry("queryOccupiedLogicalDrive");
    const DWORD drives = GetLogicalDrives();
    // Zero is the call's failure value.
    if (drives == 0) {
        spdlog::error("GetLogicalDrives failed.Error.{}", lastErrorText(GetLastError()));
        return dupText("");
    }
    std::string letters;
    // Each set bit adds its letter in order; with bits 2 and 3 set the result is "CD".
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if ((drives & (1u << (letter - 'A'))) != 0)
            letters += letter;
    return dupText(letters);
}

bool isMountCloudUploadDownload()
{
    qm::sdk::logEntry("isMountCloudUploadDownload");
    return pathExists(kBusyMarker);
}

char* getMaxLogicalDriveStrings()
{
    qm::sdk::logEntry("getMaxLogicalDriveStrings");
    std::wstring letter;
    // The mount letter stored in the user configuration is left out of the search.
    if (!qm::sdk::largestFixedVolume(utf8ToWide(getUserConfigValue(kMountDiskLetterKey)), letter))
        return nullptr;
    const std::string text = wideToUtf8(letter);
    // Unlike the other text exports this one allocates with new[], so its result is released with
    // delete[]. It is null when the volumes cannot be listed or memory runs out, and an empty text
    // when no volume qualifies.
    char* result = new (std::nothrow) char[text.size() + 1];
    if (result != nullptr)
        std::memcpy(result, text.c_str(), text.size() + 1);
    return result;
}
