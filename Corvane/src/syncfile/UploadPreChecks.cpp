/*
 * Three checks an upload makes on a path before sending it; each returns true when the item must
 * not be sent and then writes one log line. alreadySent and goneBeforeUpload both answer false for
 * a path that UploadsToFinish holds, so that path's waiting follow-up is not skipped.
 */
#include "Corvane/src/syncfile/UploadPreChecks.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/RefusedNames.h"
#include "Corvane/src/syncfile/UploadsToFinish.h"
#include "platform/win32.h"

namespace qm {

bool isUnfilledPlaceholder(const std::string& path)
{
    // Folders and items that are not placeholders are never held back here; only a file
    // placeholder reported as dehydrated is.
    if (isDirectory(path) || !CloudFiles::getPlaceholderInfo(path) || !CloudFiles::isDehydrated(path))
        return false;
    spdlog::warn("Not uploaded: the placeholder's data is not on the disk. {}", path);
    return true;
}

bool alreadySent(const std::string& path)
{
    if (UploadsToFinish::holds(path))
        return false;
    const CloudFiles::PlaceholderInfo info = CloudFiles::getPlaceholderInfo(path);
    if (!info || info->InSyncState != CF_IN_SYNC_STATE_IN_SYNC || info.leadingIdentity() == 0)
        return false;
    const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(toBackslashes(path));
    if (row.id != info.leadingIdentity())
        return false;
    // A folder matches on its identity alone. A file must also match the row's size and write-time
    // text, so any write since the last send makes it go up again.
    if (!isDirectory(path) && (row.size != getFileSize(path) || row.mtime != getModificationTimeText(path)))
        return false;
    spdlog::debug("Not uploaded again, the service holds the item as it is: {}", path);
    return true;
}

bool goneBeforeUpload(const std::string& path)
{
    if (pathExists(path) || UploadsToFinish::holds(path))
        return false;
    // A refused name is reported by reportRefusedName itself, so the debug line is written only
    // for other gone items.
    if (!reportRefusedName(path))
        spdlog::debug("Not uploaded, the item is gone: {}", path);
    return true;
}

} // namespace qm
