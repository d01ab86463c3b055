// The journal of one drive in the machine root: "journal/<letter>" holds a header (journal id)
// and the USN_RECORD_V2 records, each at the file offset that is its USN; the file table
// beside it is kept by FileTable.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/journal/JournalApi.h"

namespace standin {

struct JournalEntry {
    std::uint64_t fileRef = 0;
    std::uint64_t parentRef = 0;
    DWORD reason = 0;
    DWORD attributes = 0;
    std::u16string name;
    std::int64_t timeStamp = 0; // FILETIME value
};

struct FileTableEntry {
    std::uint64_t parentRef = 0;
    std::u16string name;
    DWORD attributes = 0;
    bool inUse = true;
};

class JournalStore {
public:
    explicit JournalStore(char driveLetter);

    // Creates an empty journal with a fresh id when there is none. False when it cannot.
    bool create();
    // 0, or ERROR_JOURNAL_NOT_ACTIVE (no journal) / ERROR_FILE_CORRUPT (short or bad header).
    DWORD query(USN_JOURNAL_DATA_V0& data) const;
    // Gives the journal a new id and keeps its records: a reader that kept the old id learns that
    // records may be missing, as when a journal is deleted and created again.
    bool renew();
    // Appends the entries in order (creating the journal when missing) and returns their USNs.
    bool append(const std::vector<JournalEntry>& entries, std::vector<USN>* usns = nullptr);
    // Fills `out` as FSCTL_READ_USN_JOURNAL does: the next USN, then the matching records that
    // fit. Returns 0 or the Win32 error.
    DWORD read(const READ_USN_JOURNAL_DATA_V0& request, unsigned char* out, DWORD outSize, DWORD& written) const;

    bool putFile(std::uint64_t ref, const FileTableEntry& entry);
    bool putFiles(const std::vector<std::pair<std::uint64_t, FileTableEntry>>& entries);
    bool fileOf(std::uint64_t ref, FileTableEntry& entry) const;

    const std::string& journalPath() const { return journalPath_; }

private:
    std::string journalPath_;
    std::string tablePath_;
};

// The size of the journal file's header; the first record's USN.
inline constexpr USN kFirstUsn = 64;

// The attributes a record gives an item: DIRECTORY or ARCHIVE (a name's leading dot hides
// nothing).
DWORD journalAttributes(const std::string& name, bool directory);
// The time now as a FILETIME value, as records carry it.
std::int64_t journalTimeNow();
// A name as records and the file table carry it (UTF-16), from UTF-8 text and back.
std::u16string journalName(const std::string& utf8);
std::string journalNameText(const std::u16string& name);

} // namespace standin
