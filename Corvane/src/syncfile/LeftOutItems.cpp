/*
 * Sorts a local path by the reason it stays out of sync, or returns LeftOut::No. The walk check
 * looks only at links and temporary names. The full check also leaves out hidden files and items
 * under a temporary folder within their sync root. Missing attributes count as not left out.
 */
#include "Corvane/src/syncfile/LeftOutItems.h"

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "platform/win32.h"

namespace qm {
namespace {

constexpr const char* kNotSupportedText = "不支持同步到云";
constexpr int kNotSupportedIcon = 103;

// A folder between the item and its sync root that is a temporary one.
bool liesInTemporaryFolder(const std::string& path)
{
    const std::string root = SyncDataStore::getInstance()->getSandboxRoot(path);
    if (root.empty())
        return false;
    // Only folders below the sync root are checked; the root and anything above it never are.
    for (std::string folder = getParentPath(path); folder.size() > root.size(); folder = getParentPath(folder)) {
        if (isTemporaryFile(folder))
            return true;
    }
    return false;
}

} // namespace

LeftOut leftOutOfWalk(const std::string& path, DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LeftOut::No;
    if (skipLink(path, attributes))
        return LeftOut::Link;
    return isTemporaryFile(path) ? LeftOut::Temporary : LeftOut::No;
}

LeftOut leftOutOf(const std::string& path, DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LeftOut::No;
    if (skipLink(path, attributes))
        return LeftOut::Link;
    // Only hidden files are left out; hidden folders are not.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0)
        return LeftOut::Hidden;
    if (isTemporaryFile(path))
        return LeftOut::Temporary;
    return liesInTemporaryFolder(path) ? LeftOut::InTemporary : LeftOut::No;
}

void markTemporary(const std::string& path)
{
    CloudFiles::markNotSupported(path, 0, kNotSupportedText, kNotSupportedIcon);
}

LeftOut leftOutOf(const std::string& path)
{
    // The attributes are read through the long-path form of the path.
    return leftOutOf(path, GetFileAttributesW(utf8ToWide(toLongPath(path)).c_str()));
}

} // namespace qm
