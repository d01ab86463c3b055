// Remembers the folder that holds the sync folders and refreshes the stored journal position
// of each of them.
#pragma once

#include <string>

#include "Corvane/src/thread/SingletonInstance.h"

class UsnJournalReader : public SingletonInstance<UsnJournalReader> {
public:
    void setRootPath(const std::string& path);
    // Nothing before a root path was set.
    void updateAllLatestUsn();

private:
    friend class SingletonInstance<UsnJournalReader>;
    UsnJournalReader() = default;

    std::string rootPath;
};

// The sync folder an entry of the root folder stands for: a shortcut's target, else the entry.
std::string syncFolderOfEntry(const std::string& entryPath);
