// Carries out one queued task that is not an upload: server changes made local (add, cover,
// delete, rename, move), hydration, and the user's move, and deletes and renames sent again. Stateless; used by the sync task
// thread only.
#pragma once

#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/thread/SingletonInstance.h"

class SyncTaskExecutor : public SingletonInstance<SyncTaskExecutor> {
public:
    // True when the task is done and may be forgotten, false when it belongs in the failed list.
    bool execute(SyncTask task);

    bool addPlaceholder(const SyncTask& task);
    // False when another program holds the file open. A local item that is not the in-sync
    // placeholder of the covered id is left as it is (one line) and the task counts as done.
    bool coverFile(const SyncTask& task);
    bool deleteFile(const SyncTask& task);
    // An old path that cannot be opened (held open or gone) is logged and the task dropped.
    bool renameFile(const SyncTask& task);
    bool moveFile(const SyncTask& task);

    bool applyRename(const SyncTask& task);
    bool applyMove(const SyncTask& task);

private:
    friend class SingletonInstance<SyncTaskExecutor>;
    SyncTaskExecutor() = default;
};
