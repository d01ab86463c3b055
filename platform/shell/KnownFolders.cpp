/*
 * Maps CSIDL numbers to Windows paths on drive C, rooting per-user folders in a profile named by a
 * machine fact; SHGetFolderPathW also creates the matching Linux folder, and SHGetFolderPathA
 * converts its wide result.
 */
#include "platform/shell/KnownFolders.h"

#include <cstring>

#include "platform/base/WinError.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

std::wstring profileFolder()
{
    const nlohmann::json user = machineFact("userName");
    // A missing, non-string or empty fact falls back to "user"; a fact of "tester" gives
    // C:\Users\tester.
    const std::string name = user.is_string() && !user.get<std::string>().empty() ? user.get<std::string>() : "user";
    return L"C:\\Users\\" + utf8ToUtf16(name);
}

} // namespace


std::wstring knownFolder(int csidl)
{
    // Flag bits are masked off first, so CSIDL_APPDATA | CSIDL_FLAG_CREATE (0x801a) resolves as
    // 0x1a.
    switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return profileFolder() + L"\\Desktop";
    case CSIDL_PERSONAL: return profileFolder() + L"\\Documents";
    case CSIDL_PROGRAMS: return profileFolder() + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    case CSIDL_STARTUP:
        return profileFolder() + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    case CSIDL_COMMON_DESKTOPDIRECTORY: return L"C:\\Users\\Public\\Desktop";
    case CSIDL_APPDATA: return profileFolder() + L"\\AppData\\Roaming";
    case CSIDL_LOCAL_APPDATA: return profileFolder() + L"\\AppData\\Local";
    case CSIDL_COMMON_APPDATA: return L"C:\\ProgramData";
    case CSIDL_WINDOWS: return L"C:\\Windows";
    case CSIDL_SYSTEM: return L"C:\\Windows\\System32";
    case CSIDL_PROGRAM_FILES: return L"C:\\Program Files";
    case CSIDL_PROFILE: return profileFolder();
    case CSIDL_PROGRAM_FILESX86: return L"C:\\Program Files (x86)";
    default: return {};
    }
}

} // namespace standin

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path)
{
    if (path == nullptr)
        return E_INVALIDARG;
    // Cleared before any check can fail, so after a failure the caller reads an empty string.
    path[0] = 0;
    const std::wstring folder = standin::knownFolder(csidl);
    if (folder.empty())
        return E_INVALIDARG;
    // >= because the null needs the last unit: a path of exactly MAX_PATH units does not fit.
    if (folder.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    const std::string linux = standin::toLinuxPath(folder);
    // The folder is made whether or not CSIDL_FLAG_CREATE was passed; a path with no Linux form is
    // returned without creating anything.
    if (!linux.empty())
        standin::makeLinuxFolders(linux, 0755);
    std::memcpy(path, folder.c_str(), (folder.size() + 1) * sizeof(wchar_t));
    return S_OK;
}

HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path)
{
    if (path == nullptr)
        return E_INVALIDARG;
    wchar_t wide[MAX_PATH] = {};
    HRESULT hr = SHGetFolderPathW(owner, csidl, token, flags, wide);
    path[0] = 0;
    if (FAILED(hr))
        return hr;
    const std::string narrow = standin::utf16ToUtf8(wide);
    // Checked again because UTF-8 can need more bytes than UTF-16 units, so a non-ASCII user name
    // can push a path that fit the wide buffer past MAX_PATH.
    if (narrow.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(path, narrow.c_str(), narrow.size() + 1);
    return S_OK;
}
