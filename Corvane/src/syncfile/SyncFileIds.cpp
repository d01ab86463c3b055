// The cloud file ids of placeholders and of the folders that hold paths.
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {

std::int64_t SyncFileHandler::getPlaceholderFileId(const std::string& path)
{
    return CloudFiles::placeholderFileId(path);
}

std::int64_t SyncFileHandler::getParentFileId(const std::string& path)
{
    return CloudFiles::parentFolderId(path);
}

} // namespace qm
