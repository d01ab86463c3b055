// Performs a change on a drive and appends to the drive's journal the records the file system
// would have written for it, so changes made while the system was not running can be
// reproduced. Paths are Windows form. Each call returns false with the last error set when the
// change fails; nothing is recorded then.
//
// Reason sequences: a delete writes FILE_DELETE|CLOSE; a rename or move RENAME_OLD_NAME (old
// name and parent), RENAME_NEW_NAME (new name and parent), RENAME_NEW_NAME|CLOSE; a write the
// data reasons as they accumulate (FILE_CREATE first for a new file), the last with CLOSE; a new
// folder FILE_CREATE, FILE_CREATE|CLOSE. The file table learns the item and every folder above it.
//
// While the machine's journal recorder runs, it journals these changes as it does every other
// program's: a call then performs the change and returns once the recorder has journaled it,
// writing no records of its own.
#pragma once

#include <string>

namespace standin {

class ChangeRecorder {
public:
    // A folder is deleted with its content, innermost items first, one record each.
    static bool deleteItem(const std::wstring& path);
    // A rename within a folder or a move to another folder of the same drive; an existing
    // target is not replaced (ERROR_ALREADY_EXISTS).
    static bool moveItem(const std::wstring& from, const std::wstring& to);
    // Creates the file or replaces its content.
    static bool writeFile(const std::wstring& path, const std::string& content);
    static bool createFolder(const std::wstring& path);
    // Creates the drive's journal when it has none yet.
    static bool createJournal(char driveLetter);
};

} // namespace standin
