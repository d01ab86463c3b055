#include "sdk/integration/ShellExtensionVersions.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/BoundedJson.h"
#include "CommonPart/text/TextConversion.h"
#include "CommonPart/version/FileVersion.h"

namespace qm::sdk {
namespace {

constexpr const wchar_t* kExtensionFile = L"\\Tessary.dll";
constexpr const wchar_t* kEnvironmentKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::string productVersion(const std::wstring& path)
{
    const auto values = getFileDescMap(path);
    const auto it = values.find("ProductVersion");
    return it != values.end() ? it->second : std::string();
}

void readRecord(const std::string& record, InstalledExtension& installed)
{
    const nlohmann::json value = qm::parseJson(record);
    if (value.is_object()) {
        if (value.contains("version") && value["version"].is_string())
            installed.version = value["version"].get<std::string>();
        if (value.contains("pidBefore") && value["pidBefore"].is_number_integer())
            installed.pidBefore = value["pidBefore"].get<long long>();
        if (value.contains("pidAfter") && value["pidAfter"].is_number_integer())
            installed.pidAfter = value["pidAfter"].get<long long>();
    }
    installed.complete = installed.pidBefore != 0 && installed.pidAfter != 0;
    spdlog::info("Registered Tessary info: {}", record);
}

} // namespace

bool readSourceVersion(std::string& version)
{
    const std::wstring folder = getDependentFileDir();
    if (folder.empty()) {
        spdlog::error("Failed to get app install path");
        return false;
    }
    const std::wstring path = folder + kExtensionFile;
    if (!pathExists(wideToUtf8(path))) {
        spdlog::warn("Source Tessary.dll not found: {}", wideToUtf8(path));
        return false;
    }
    version = productVersion(path);
    if (version.empty()) {
        spdlog::error("Failed to get ProductVersion for source file: {}", wideToUtf8(path));
        return false;
    }
    spdlog::info("Source Tessary.dll ProductVersion: {}", version);
    return true;
}

InstalledExtension readInstalledExtension()
{
    InstalledExtension installed;
    const std::string record =
        wideToUtf8(getRegValueText(HKEY_LOCAL_MACHINE, kEnvironmentKey, L"TessaryInfo", KEY_WOW64_64KEY).text);
    if (!record.empty()) {
        try {
            readRecord(record, installed);
        } catch (const nlohmann::json::exception& error) {
            installed = InstalledExtension();
            spdlog::warn("Failed to parse registered info JSON: {}", error.what());
        }
    }
    const std::wstring installedFile = getCommonAppDataPath() + L"\\OmbrixBrevan\\shellext" + kExtensionFile;
    if (installed.version.empty() && pathExists(wideToUtf8(installedFile)))
        installed.version = productVersion(installedFile);
    spdlog::info("Installed Tessary.dll ProductVersion: {}", installed.version.empty() ? "(not found)" : installed.version);
    spdlog::info("Registered PIDs - Before: {}, After: {}, Complete: {}", installed.pidBefore, installed.pidAfter,
                 installed.complete);
    return installed;
}

} // namespace qm::sdk
