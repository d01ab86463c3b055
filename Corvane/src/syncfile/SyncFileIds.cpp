// The cloud file ids of placeholders and of the folders that hold paths.
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {

std::int64_t SyncFileHandler::getPlaceholderFileId(const std::string& path)
{
    const CloudFiles::PlaceholderInfo info = CloudFiles::getPlaceholderInfo(toBackslashes(path));
    if (!info || info->FileIdentityLength < CloudFiles::kIdentityLength)
        return 0;
    return info.leadingIdentity();
}

std::int64_t SyncFileHandler::getParentFileId(const std::string& path)
{
    const std::string parent = toBackslashes(getParentPath(path));
    SyncDataStore* store = SyncDataStore::getInstance();
    const std::int64_t sandboxId = store->getSandboxId(parent);
    if (sandboxId > 0)
        return sandboxId;
    if (parent == store->getCachePath())
        return 0;
    const CloudFiles::PlaceholderInfo info = CloudFiles::getPlaceholderInfo(parent);
    if (!info || info->FileIdentityLength != CloudFiles::kIdentityLength || info.leadingIdentity() < 0)
        return 0;
    return info.leadingIdentity();
}

} // namespace qm
