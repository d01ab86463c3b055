// The file table of one drive's journal: reference -> parent, name, attributes and whether the
// item is still in use, kept for deleted items too so their parents stay known. A SQLite file
// beside the journal ("journal/<letter>.files.db"), so a batch of changes costs one small
// transaction however many items the drive holds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/journal/JournalStore.h"

namespace standin {

// Writes the entries in one transaction (a reference already there is replaced). False, with one
// line, when the table cannot be opened or written.
bool putFileTableEntries(const std::string& tablePath,
                         const std::vector<std::pair<std::uint64_t, FileTableEntry>>& entries);
// The entry of a reference; false when there is none or the table cannot be read.
bool fileTableEntry(const std::string& tablePath, std::uint64_t ref, FileTableEntry& entry);

} // namespace standin
