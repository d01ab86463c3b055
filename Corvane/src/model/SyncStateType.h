// The sync state shown by the sync space window, sent together with a text.
#pragma once

#include <QMetaType>

enum enumSyncStateType : int {
    SyncStateNoTask = 0,     // also ends a paused display
    SyncStateIdle = 1,       // no task, after a comparison or scan
    SyncStateSyncing = 2,    // text: the file being synced
    SyncStateFinished = 3,   // the task queue ran empty
    SyncStatePaused = 4,     // text: the path of the stopped upload
    SyncStateError = 5,      // text: the failing file or the error
    SyncStateComparing = 6,  // comparing local and server data
};

Q_DECLARE_METATYPE(enumSyncStateType)
