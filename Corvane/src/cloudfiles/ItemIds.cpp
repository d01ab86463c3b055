// The cloud file ids of placeholders and of the folders that hold paths.
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"

namespace CloudFiles {

// Reads the item's placeholder information after turning slashes into backslashes. The result is 0
// when the item is no placeholder, cannot be opened, or has fewer than 8 identity bytes. A longer
// identity is accepted, and only its first 8 bytes are returned.
std::int64_t placeholderFileId(const std::string& path)
{
    const PlaceholderInfo info = getPlaceholderInfo(toBackslashes(path));
    if (!info || info->FileIdentityLength < kIdentityLength)
        return 0;
    return info.leadingIdentity();
}

// A sync root's id comes from the store first. The cache folder gives 0, and so does a parent
// whose identity is not exactly 8 bytes or reads as a negative number.
std::int64_t parentFolderId(const std::string& path)
{
    const std::string parent = toBackslashes(getParentPath(path));
    SyncDataStore* store = SyncDataStore::getInstance();
    const std::int64_t sandboxId = store->getSandboxId(parent);
    if (sandboxId > 0)
        return sandboxId;
    if (parent == store->getCachePath())
        return 0;
    const PlaceholderInfo info = getPlaceholderInfo(parent);
    if (!info || info->FileIdentityLength != kIdentityLength || info.leadingIdentity() < 0)
        return 0;
    return info.leadingIdentity();
}

} // namespace CloudFiles
