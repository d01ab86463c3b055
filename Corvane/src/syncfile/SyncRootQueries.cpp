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

// The '/'-separated components of prefix lead those of text.
bool leadsComponents(const std::string& prefix, const std::string& text)
{
    return text == prefix || text.compare(0, prefix.size() + 1, prefix + "/") == 0;
}

// The folder's text occurs in the path, and the folder's parent is a leading part of the
// path's parent.
bool matchesSystemFolder(const std::string& folder, const std::string& path)
{
    if (folder.empty() || path.find(folder) == std::string::npos)
        return false;
    return leadsComponents(getParentPath(folder), getParentPath(path));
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
