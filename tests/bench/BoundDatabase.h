// Where a benchmark's bound keeps its database file: in the folder of the engine's own, so that
// both files lie on the same file system in the same place. Creating a file costs what the
// place it is made in costs (on a file system without a journal, the search for a free inode
// skips the ones freed in the last minutes, and a folder next to many just-removed files pays
// for each), and each commit in rollback-journal mode creates and removes its journal file.
#pragma once

#include <filesystem>
#include <string>

#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"

namespace qmbench {

inline std::string boundDatabaseFile(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(qm::db::sqliteFilePath(sharedDatabasePath())).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return (folder / name).string();
}

} // namespace qmbench
