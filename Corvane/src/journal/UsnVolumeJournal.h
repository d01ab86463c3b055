// The change journal of one volume, read for one sync folder: the delete, rename and close
// records written since the folder's stored position, kept per file when the file lies under
// the folder and the record is not older than the first use of the product.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "Corvane/src/journal/UsnRecordInfo.h"
#include "platform/win32.h"

namespace qm {
struct FileRecordFacts;
}

class UsnVolumeJournal {
public:
    using Records = std::map<std::uint64_t, std::list<UsnRecordInfo>>;

    explicit UsnVolumeJournal(char driveLetter);
    ~UsnVolumeJournal();
    UsnVolumeJournal(const UsnVolumeJournal&) = delete;
    UsnVolumeJournal& operator=(const UsnVolumeJournal&) = delete;

    // Stores the folder (UTF-8) and starts at its stored journal position.
    void setFolder(const std::string& path);
    // Reads the journal from its start, keeping the records at or after the start position.
    void enumDeletedRecords();
    // Reads the whole journal only for its newest position.
    void findLastestUsn();
    void filterRecords();
    // The file's folder relative to the sync folder with a trailing backslash ("" directly in
    // it), UTF-16 units.
    void buildRelativeDir(std::wstring& out, std::uint64_t ref) const;
    void storeLatestUsn();
    void clearRecords() { records_.clear(); }
    const Records& records() const { return records_; }
    std::int64_t newestUsn() const { return newestUsn_; }

    // 0, or the system error of opening the item.
    DWORD getFileRefNum(const std::string& path, std::uint64_t& ref) const;
    bool getParentRefNum(std::uint64_t ref, std::uint64_t& parent) const;
    bool getNameByRefNum(std::u16string& name, std::uint64_t ref) const;
    bool isUnderFolder(std::uint64_t ref, std::uint64_t folderRef);
    void filterByInstallTime();

private:
    // Reads every buffer of the journal, handing each record to visit until it returns false.
    void readJournal(const char* invalidText, const std::function<bool(const UsnRecordInfo&)>& visit);
    bool fileRecord(std::uint64_t ref, qm::FileRecordFacts& facts) const;
    bool isUnderFolderAt(std::uint64_t ref, std::uint64_t folderRef, int depth);
    // The item's folder and name: from its file record while it is in use, else from its last
    // record in the journal read (a removed folder), else the free file record's folder alone.
    bool placeOf(std::uint64_t ref, std::uint64_t& parent, std::u16string& name) const;
    std::u16string folderName(std::uint64_t ref) const;
    void keepFilesUnderFolder();

    char driveLetter_;
    HANDLE hVol_ = INVALID_HANDLE_VALUE;
    Records records_;
    std::unordered_map<std::uint64_t, std::pair<std::uint64_t, std::u16string>> directoryCache_;
    std::int64_t newestUsn_ = 0;
    std::int64_t startUsn_ = 0;
    std::uint64_t folderRef_ = ~std::uint64_t{0};
    std::string folderPath_;
};

// True when a record of the file has a reason bit of the mask.
bool hasUsnReason(const std::list<UsnRecordInfo>& records, std::uint32_t mask);
