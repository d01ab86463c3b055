/*
 * Resolves shell folders by CSIDL, the executable's directory, and resource references to
 * BrevanResource.dll in that directory. A failed lookup gives an empty string.
 */
#include "CommonPart/system/SystemUtil.h"

#include "CommonPart/text/TextConversion.h"

std::wstring getFolderPath(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return path;
}

std::wstring getCommonAppDataPath()
{
    return getFolderPath(CSIDL_COMMON_APPDATA);
}

std::string getAppDataPathA()
{
    char path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return path;
}

std::string getCppDataDir()
{
    const std::string appData = getAppDataPathA();
    // Returns empty when the roaming AppData path is unknown, so callers never get a bare relative
    // "\\Halvory\\CPP".
    return appData.empty() ? std::string() : appData + "\\Halvory\\CPP";
}

std::wstring getModuleDirectory()
{
    wchar_t name[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
    // A full buffer makes GetModuleFileNameW return MAX_PATH, so the length is capped below it.
    // For example "C:\\App\\x.exe" yields "C:\\App".
    const std::wstring path(name, length < MAX_PATH ? length : MAX_PATH - 1);
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(0, separator);
}

std::wstring getResourceRef(int resourceId)
{
    std::string folder = wideToUtf8(getModuleDirectory());
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    // Builds an indirect resource reference "<dir>\\BrevanResource.dll,-<id>"; id 104 gives a
    // string ending in ",-104".
    return utf8ToWide(folder + "\\BrevanResource.dll" + ",-" + std::to_string(resourceId));
}
