// Walking the local sync folders and queueing an upload for every item that is not an in-sync
// placeholder with an identity.
#include <exception>

#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/syncfile/LeftOutItems.h"
#include "Corvane/src/syncfile/MadeItems.h"
#include "Corvane/src/syncfile/RefusedNames.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

bool needsUpload(const CloudFiles::PlaceholderInfo& info)
{
    return !info || info->InSyncState == CF_IN_SYNC_STATE_NOT_IN_SYNC || info.leadingIdentity() == 0;
}

void queueUpload(const std::string& path, std::int64_t& count)
{
    SyncTaskQueue::pushUpload(path);
    ++count;
}

// Queues the item's upload when it needs one; false when it is left out of the sync.
bool checkItem(const std::string& path, DWORD attributes, std::int64_t& count)
{
    // A name the platform refuses is told once and left alone, as a change of it running is.
    if (reportRefusedName(path))
        return false;
    const CloudFiles::PlaceholderInfo info = CloudFiles::getPlaceholderInfo(path, attributes);
    if (!needsUpload(info))
        return true;
    // Hidden and system items are walked and synced like any other.
    if (const LeftOut left = leftOutOfWalk(path, attributes); left != LeftOut::No) {
        if (left == LeftOut::Temporary)
            markTemporary(path);
        return false;
    }
    queueUpload(path, count);
    return true;
}

void scanFolder(const std::string& folder, const MadeItems* made, std::int64_t& count)
{
    for (auto& entry : DirIterator(folder)) {
        const std::string name = entry.name();
        if (name == "." || name == "..")
            continue;
        if (cancelUnsyncedScan.load())
            return;
        const std::string path = folder + "\\" + name;
        if (leftOutOfWalk(path, entry.attributes()) == LeftOut::Link)
            continue;
        const bool asMade = made != nullptr && made->stillAsMade(path, entry.findData());
        if (asMade && (!entry.isDirectory() || made->watched()))
            continue;
        if (!asMade && !checkItem(path, entry.attributes(), count))
            continue;
        if (entry.isDirectory())
            scanFolder(path, made, count);
    }
}

} // namespace

void SyncFileHandler::scanUnsyncedFiles(std::map<std::int64_t, std::string> roots, const MadeItems* made)
{
    cancelUnsyncedScan.store(false);
    spdlog::info("开始检索所有未同步文件");
    for (const auto& [id, root] : roots) {
        spdlog::info("开始检索: {}", root);
        // A missing root is skipped; the uploads of the roots after it are not lost.
        if (!pathExists(root)) {
            spdlog::error("path does not exist. {}", root);
            continue;
        }
        std::int64_t count = 0;
        try {
            if (isDirectory(root))
                scanFolder(root, made, count);
        } catch (const std::exception& error) {
            spdlog::error("检索文件夹错误:{}", error.what());
        }
        spdlog::info("检索结束: {}。待同步文件数量：{}", root, count);
    }
    spdlog::info("所有未同步文件检索完成");
}

} // namespace qm
