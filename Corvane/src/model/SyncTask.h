// A unit of sync work, copied wherever it crosses a function, a queue or a thread.
#pragma once

#include <cstdint>
#include <string>

#include "Corvane/src/model/FileInfo.h"

// Values of SyncTask::kind. 7 to 11 carry out server changes locally; 2 to 4 send the user's
// delete, rename or move to the server when queued (a move always is; a delete or rename only
// when it is sent again), and 2 and 3 also record a local delete or rename that the server
// confirmed; there is no kind 6.
struct SyncTaskKind {
    enum Value : std::int32_t {
        Upload = 1,
        ServerDelete = 2,
        ServerRename = 3,
        ServerMove = 4,
        Hydrate = 5,
        Add = 7,
        Cover = 8,
        Delete = 9,
        Rename = 10,
        Move = 11,
    };
};

struct SyncTask {
    std::int32_t kind = 0;  // a SyncTaskKind value
    std::string path;        // absolute local path; for a rename or move the new path
    std::string secondPath;  // the path before a rename or move; empty for other kinds
    fileInfo_t info;
    bool sign = false;  // the server change concerns a whole sync folder

    // Operations on the process-wide task lists; defined with the lists (Corvane/src/tasks).
    // The task queue holds one with the same kind and path; the caller holds the queue mutex.
    bool isQueued() const;
    // The failed list holds one with the same kind and path; the caller holds its mutex.
    bool isFailedQueued() const;
    // Puts the task on the failed list (once per kind and path) and shows state 5 with its
    // path, or with its old path for a rename or move.
    void markFailed() const;
};
