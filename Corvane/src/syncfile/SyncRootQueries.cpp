// Tests of a path against the registered sync roots and the system's own folders.
#include <list>
#include <vector>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

// In the order they are tested.
const int kSystemFolders[] = {CSIDL_WINDOWS, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
                              CSIDL_COMMON_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_APPDATA};

std::vector<std::string> registeredRoots()
{
    std::list<std::wstring> roots;
    WindowsShellExtensions().getAllSyncRootAbsolutePath(roots);
    std::vector<std::string> utf8;
    for (const std::wstring& root : roots)
        utf8.push_back(wideToUtf8(root));
    return utf8;
}

std::vector<std::string> splitAtSlash(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('/', start);
        pieces.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

// The folder's text occurs in the path, and the folder's parent is a leading part of the
// path's parent.
bool matchesSystemFolder(const std::string& folder, const std::string& path)
{
    if (folder.empty() || path.find(folder) == std::string::npos)
        return false;
    const auto folderParent = splitAtSlash(getParentPath(folder));
    const auto pathParent = splitAtSlash(getParentPath(path));
    if (folderParent.size() > pathParent.size())
        return false;
    for (size_t i = 0; i < folderParent.size(); ++i)
        if (folderParent[i] != pathParent[i])
            return false;
    return true;
}

} // namespace

bool SyncFileHandler::containsSyncRoot(const std::string& path)
{
    for (const std::string& root : registeredRoots())
        if (isSubPathOf(root, path) || isSubPathOf(path, root))
            return true;
    return false;
}

bool SyncFileHandler::isInSyncRoot(const std::string& path)
{
    for (const std::string& root : registeredRoots())
        if (isSubPathOf(root, path))
            return true;
    return false;
}

bool SyncFileHandler::isSystemFolder(const std::string& path)
{
    for (const int csidl : kSystemFolders)
        if (matchesSystemFolder(wideToUtf8(getFolderPath(csidl)), path))
            return true;
    return false;
}

} // namespace qm
