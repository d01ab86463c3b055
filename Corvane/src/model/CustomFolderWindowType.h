// What the custom sync folder window is shown for.
#pragma once

#include <QMetaType>

enum customFolderWindowType : int {
    CustomFolderCanCreate = 1,       // the folder is ready to be synced
    CustomFolderExistsOnServer = 2,  // a sync folder with the same name already exists
    CustomFolderRefused = 3,         // the server refused the folder; carries its message
    CustomFolderUnderBackup = 4,     // under an automatic backup folder; carries the message
    CustomFolderSyncStarted = 5,     // syncing of the folder has started
};

Q_DECLARE_METATYPE(customFolderWindowType)
