// Whether a file may be trusted to run or to be loaded: neither it nor its folder can be changed
// by another user.
#include "CommonPart/shellreg/ShellExtensionInstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "CommonPart/text/TextConversion.h"
#include "platform/paths/PathMapping.h"

namespace {

// Owned by the system or by this user, and writable by no one else.
bool ownedAndClosed(const struct stat& status)
{
    const bool owner = status.st_uid == 0 || status.st_uid == ::geteuid();
    return owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::wstring parentFolder(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

bool isProtectedFromOtherUsers(const std::wstring& path)
{
    const std::string file = standin::toLinuxPath(path);
    const std::string folder = standin::toLinuxPath(parentFolder(path));
    struct stat fileStatus {};
    struct stat folderStatus {};
    const bool trusted = !file.empty() && !folder.empty() && ::lstat(file.c_str(), &fileStatus) == 0
        && S_ISREG(fileStatus.st_mode) && ::stat(folder.c_str(), &folderStatus) == 0
        && ownedAndClosed(fileStatus) && ownedAndClosed(folderStatus);
    if (!trusted)
        spdlog::error("The file or its folder can be changed by another user. {}", wideToUtf8(path));
    return trusted;
}
