#include "Corvane/src/syncfile/PlaceholderPage.h"

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/syncfile/SafeTargets.h"
#include "Corvane/src/syncfile/ServerEntryMatch.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {

PlaceholderPage::PlaceholderPage() : roots(SyncDataStore::getInstance()->getSandboxRoots()) {}

void PlaceholderPage::add(const SyncTask& task)
{
    if (!acceptSyncPath(task.path, roots))
        return;
    // A second entry of the same name finds the first one's placeholder, as it would one by one.
    if (pendingPaths.count(task.path) != 0)
        createPending();
    if (pathExists(task.path)) {
        const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(task.path);
        const int unpopulated = static_cast<int>(row.unpopulated);
        // A local change is kept for its upload; the row still names the server's entry.
        if (holdsServerEntry(task, row))
            SyncFileHandler::createPlaceholder(task, unpopulated);
        rows.push_back({task, unpopulated});
        return;
    }
    if (!acceptName(task.info.filename))
        return;
    if (mayTouchPlaceholder(task)) {
        SyncFileChangeHandler::getInstance()->ignorePath(task.path);
        pending[getParentPath(task.path)].push_back(task.info);
        pendingPaths.insert(task.path);
    }
    rows.push_back({task, 1});
}

void PlaceholderPage::createPending()
{
    for (const auto& [parent, infos] : pending)
        CloudFiles::createPlaceholders(parent, infos, true);
    pending.clear();
    pendingPaths.clear();
}

bool PlaceholderPage::finish()
{
    createPending();
    const bool written = !rows.empty() && SyncDataStore::getInstance()->insertFileRecords(rows, roots);
    rows.clear();
    return written;
}

} // namespace qm
