// The selections of the Explorer commands that keep files on the disk or free up space, and
// the switch of a folder's on-demand population.
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/syncfile/VisibleEntries.h"

namespace qm {
namespace {

// Depth first: the in-sync placeholder files whose dehydration is as asked.
void collect(const std::string& folder, bool dehydrated, const std::string& cachePath, QStringList& paths)
{
    for (const std::string& name : visibleEntries(folder)) {
        const std::string path = folder + "\\" + name;
        if (skipLink(path))
            continue;
        if (isDirectory(path)) {
            collect(path, dehydrated, cachePath, paths);
            continue;
        }
        if (CloudFiles::isInSyncPlaceholder(path) && CloudFiles::isDehydrated(path) == dehydrated
            && !isTemporaryFile(path) && folder != cachePath)
            paths.append(QString::fromStdString(path));
    }
}

void collectFrom(const QDir& folder, bool dehydrated, QStringList& paths)
{
    collect(toBackslashes(folder.path().toStdString()), dehydrated,
            toBackslashes(SyncDataStore::getInstance()->getCachePath()), paths);
}

} // namespace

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
