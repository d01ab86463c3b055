// SEAM, removed when the scans of the sync file handler land: definitions of the declared scans
// so that the engine links before them. The fetch and the unsynced scan do nothing here; the
// collectors and the population switch keep their documented behaviour so the callers can be
// exercised.
#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

void collect(const std::string& folder, bool dehydrated, const std::string& cachePath, QStringList& paths)
{
    for (auto& entry : DirIterator(folder)) {
        const std::string name = entry.name();
        const std::string path = folder + "\\" + name;
        if (name == "." || name == ".." || isHiddenPath(path))
            continue;
        if (isDirectory(path)) {
            collect(path, dehydrated, cachePath, paths);
            continue;
        }
        if (CloudFiles::isInSyncPlaceholder(path) && CloudFiles::isDehydrated(path) == dehydrated &&
            !isTemporaryFile(path) && folder != cachePath)
            paths.append(QString::fromStdString(path));
    }
}

void collectFrom(const QDir& folder, bool dehydrated, QStringList& paths)
{
    collect(toBackslashes(folder.path().toStdString()), dehydrated,
            toBackslashes(SyncDataStore::getInstance()->getCachePath()), paths);
}

} // namespace

void SyncFileHandler::fetchPlaceholders(std::map<std::int64_t, std::string>, bool)
{
    spdlog::warn("[seam] fetchPlaceholders not linked yet");
}

void SyncFileHandler::scanUnsyncedFiles(std::map<std::int64_t, std::string>)
{
    spdlog::warn("[seam] scanUnsyncedFiles not linked yet");
}

void SyncFileHandler::clearDirtyShortcuts() {}

void SyncFileHandler::markUnsupportedItems() {}

void SyncFileHandler::collectHydratable(QDir folder, QStringList& paths)
{
    collectFrom(folder, true, paths);
}

void SyncFileHandler::collectDehydratable(QDir folder, QStringList& paths)
{
    collectFrom(folder, false, paths);
}

bool SyncFileHandler::setPopulation(const std::string& folder, bool onDemand)
{
    if (!CloudFiles::updatePopulation(folder, getPlaceholderFileId(folder), onDemand))
        return false;
    return SyncDataStore::getInstance()->setUnpopulated(folder, onDemand ? 1 : 0);
}

} // namespace qm
