// The temporary storage area of pending operations, in "syncEvent.db".
#pragma once

#include <functional>

#include "CommonPart/database/SandboxRecords.h"

bool createTempStorageTable();
// Inserts a new entry or updates the entry of the same id; false when nothing was written.
bool upsertTempStorage(const TempStorageEntry& entry);
// Hands every entry to the callback once and removes it; false only without a connection.
bool takeTempStorageEntries(const std::function<void(const TempStorageEntry&)>& callback);
