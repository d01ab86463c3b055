// Walking the local sync folders and queueing an upload for every item that is not an in-sync
// placeholder with an identity.
#include <exception>

#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/syncfile/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

constexpr const char* kNotSupportedText = "不支持同步到云";
constexpr int kNotSupportedIcon = 103;

bool needsUpload(const CloudFiles::PlaceholderInfo& info)
{
    return !info || info->InSyncState == CF_IN_SYNC_STATE_NOT_IN_SYNC || info.leadingIdentity() == 0;
}

void queueUpload(const std::string& path, std::int64_t& count)
{
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = path;
    SyncTaskQueue::push(task);
    ++count;
}

void scanFolder(const std::string& folder, std::int64_t& count)
{
    for (auto& entry : DirIterator(folder)) {
        const std::string name = entry.name();
        if (name == "." || name == "..")
            continue;
        if (cancelUnsyncedScan.load())
            return;
        const std::string path = folder + "\\" + name;
        if (skipLink(path, entry.attributes()))
            continue;
        const CloudFiles::PlaceholderInfo info = CloudFiles::getPlaceholderInfo(path, entry.attributes());
        if (needsUpload(info)) {
            // A temporary file that the engine once made a placeholder is not uploaded.
            if (info && isTemporaryFile(path)) {
                CloudFiles::markNotSupported(path, 0, kNotSupportedText, kNotSupportedIcon);
                continue;
            }
            queueUpload(path, count);
        }
        if (entry.isDirectory())
            scanFolder(path, count);
    }
}

} // namespace

void SyncFileHandler::scanUnsyncedFiles(std::map<std::int64_t, std::string> roots)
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
                scanFolder(root, count);
        } catch (const std::exception& error) {
            spdlog::error("检索文件夹错误:{}", error.what());
        }
        spdlog::info("检索结束: {}。待同步文件数量：{}", root, count);
    }
    spdlog::info("所有未同步文件检索完成");
}

} // namespace qm
