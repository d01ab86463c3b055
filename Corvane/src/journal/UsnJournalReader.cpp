/*
 * For each entry of the root folder, resolves the sync folder it stands for. It then records the
 * newest journal USN of that folder's drive as the folder's stored position, using a fresh
 * UsnVolumeJournal per folder.
 */
#include "Corvane/src/journal/UsnJournalReader.h"

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/journal/UsnVolumeJournal.h"

void UsnJournalReader::setRootPath(const std::string& path)
{
    rootPath = path;
}

// If a shortcut's target cannot be read, the entry path itself is returned.
std::string syncFolderOfEntry(const std::string& entryPath)
{
    std::string target;
    if (isShellLink(entryPath) && getShortcutTarget(entryPath, target))
        return target;
    return entryPath;
}

void UsnJournalReader::updateAllLatestUsn()
{
    if (rootPath.empty())
        return;
    for (auto& entry : DirIterator(rootPath)) {
        if (entry.name() == "." || entry.name() == "..")
            continue;
        const std::string folder = syncFolderOfEntry(entry.path());
        // A custom sync folder whose folder is gone keeps its position for the day it is back.
        if (folder.empty() || !isDirectory(folder))
            continue;
        // The path's first character is used as the drive letter, so "D:\Docs" reads drive D.
        UsnVolumeJournal journal(folder[0]);
        journal.setFolder(folder);
        // Reads the whole journal of that drive before storing its newest USN.
        journal.findLastestUsn();
        journal.storeLatestUsn();
    }
}
