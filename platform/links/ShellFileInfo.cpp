/*
 * Answers SHGetFileInfoW only for the attributes request, turning the attributes
 * GetFileAttributesW reports into shell flags. Every item that is found gets SFGAO_FILESYSTEM.
 */
#include "platform/links/ShellFileInfo.h"

#include <cstring>
#include <string>

#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"

namespace {

bool endsWithLinkExtension(const std::wstring& path)
{
    if (path.size() < 4)
        return false;
    std::wstring tail = path.substr(path.size() - 4);
    for (auto& c : tail)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return tail == L".lnk";
}

} // namespace

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD, SHFILEINFOW* info, UINT infoSize, UINT flags)
{
    if (flags != SHGFI_ATTRIBUTES) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    if (path == nullptr || info == nullptr || infoSize < sizeof(SHFILEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    DWORD shell = SFGAO_FILESYSTEM;
    // A folder is never marked as a link, even when its name ends in ".lnk". For files, link
    // status comes from the name alone, not the content.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        shell |= SFGAO_FOLDER;
    else if (endsWithLinkExtension(path))
        shell |= SFGAO_LINK;
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        shell |= SFGAO_HIDDEN;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        shell |= SFGAO_READONLY;
    // The whole struct is zeroed, so the icon and name fields come back empty.
    std::memset(info, 0, sizeof(SHFILEINFOW));
    info->dwAttributes = shell;
    return 1;
}
