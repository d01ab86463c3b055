/*
 * Finds the client's install folder from the machine-wide Halvory environment value, and from it
 * the folder of dependent files. getDependentFileDir uses the versioned folder named by
 * current.json's "version" only when that folder holds Tessary.dll. Whenever this cannot be
 * confirmed, it falls back to <client>\dependent-file.
 */
#include "CommonPart/system/SystemUtil.h"

#include <fstream>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/paths/PathMapping.h"

namespace {

const wchar_t* const kEnvironmentKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The version names one folder below the client folder: a plain name, never a path that
// could lead elsewhere.
bool isPlainFolderName(const std::string& name)
{
    // Rejecting separators and dot names keeps a version such as "..\\x" from leading out of the
    // client folder.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

std::string currentVersion(const std::wstring& clientFolder)
{
    std::ifstream in(standin::toLinuxPath(clientFolder + L"\\current.json"));
    if (!in)
        return {};
    // With exceptions off, malformed JSON parses to a discarded value, which then fails the object
    // check.
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_object())
        return {};
    const auto version = document.find("version");
    return version != document.end() && version->is_string() ? version->get<std::string>() : std::string();
}

} // namespace

std::wstring getClientInstallDirectory()
{
    // Reads the Halvory value straight from the system environment's registry key. A value of
    // another type, such as REG_EXPAND_SZ, or an empty value counts as missing.
    const RegValueText value = getRegValueText(HKEY_LOCAL_MACHINE, kEnvironmentKey, L"Halvory");
    if (value.type != REG_SZ || value.text.empty()) {
        spdlog::error("无法获取云盘安装目录");
        return {};
    }
    const auto separator = value.text.rfind(L'\\');
    // Drops the last path component, so "C:\\A\\Client\\bin" gives "C:\\A\\Client". Text with no
    // backslash is returned whole.
    return separator == std::wstring::npos ? value.text : value.text.substr(0, separator);
}

std::wstring getDependentFileDir()
{
    const std::wstring client = getClientInstallDirectory();
    if (client.empty())
        return {};
    const std::wstring fallback = client + L"\\dependent-file";
    try {
        const std::string version = currentVersion(client);
        if (!isPlainFolderName(version))
            return fallback;
        const std::wstring versioned = client + L"\\" + utf8ToWide(version) + L"\\dependent-file";
        return pathExists(wideToUtf8(versioned + L"\\Tessary.dll")) ? versioned : fallback;
    } catch (...) {
        return fallback;
    }
}
