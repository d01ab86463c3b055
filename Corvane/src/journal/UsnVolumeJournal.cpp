/*
 * Reads a drive's change journal from its first record in 4096-byte chunks, limited to close,
 * rename and delete reasons. enumDeletedRecords groups records at or after the folder's stored
 * start USN by file reference into records_. findLastestUsn only tracks the newest USN, and
 * storeLatestUsn saves that as the folder's position. setFolder must run first so startUsn_ is
 * loaded, and every read stops once offlineSyncQuit is set.
 */
#include "Corvane/src/journal/UsnVolumeJournal.h"

#include <cstring>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/system/SystemUtil.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/journal/JournalBytes.h"

namespace {

constexpr DWORD kReasonMask =
    USN_REASON_CLOSE | USN_REASON_RENAME_NEW_NAME | USN_REASON_RENAME_OLD_NAME | USN_REASON_FILE_DELETE;
constexpr DWORD kReadBufferBytes = 4096;

} // namespace

UsnVolumeJournal::UsnVolumeJournal(char driveLetter) : driveLetter_(driveLetter)
{
    const std::wstring volume = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(driveLetter), L':'};
    hVol_ = CreateFileW(volume.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    if (hVol_ == INVALID_HANDLE_VALUE)
        spdlog::error("CreateFile failed, error: {}", lastErrorText(GetLastError()));
}

UsnVolumeJournal::~UsnVolumeJournal()
{
    if (hVol_ != INVALID_HANDLE_VALUE)
        CloseHandle(hVol_);
    hVol_ = INVALID_HANDLE_VALUE;
}

void UsnVolumeJournal::setFolder(const std::string& path)
{
    folderPath_ = path;
    startUsn_ = getLatestUsn(path);
}

void UsnVolumeJournal::readJournal(const char* invalidText, const std::function<bool(const UsnRecordInfo&)>& visit)
{
    if (hVol_ == INVALID_HANDLE_VALUE) {
        spdlog::error(invalidText);
        return;
    }
    USN_JOURNAL_DATA_V0 journal{};
    DWORD got = 0;
    if (!DeviceIoControl(hVol_, FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &journal, sizeof journal, &got, nullptr)) {
        spdlog::error("DeviceIOControl failed, error: {}", lastErrorText(GetLastError()));
        return;
    }
    // StartUsn 0 reads from the journal's oldest record. A zero wait for history makes each read
    // return at once rather than block.
    READ_USN_JOURNAL_DATA_V0 request{0, kReasonMask, 0, 0, 0, journal.UsnJournalID};
    std::vector<unsigned char> buffer(kReadBufferBytes);
    while (!offlineSyncQuit.load()) {
        got = 0;
        if (!DeviceIoControl(hVol_, FSCTL_READ_USN_JOURNAL, &request, sizeof request, buffer.data(),
                             kReadBufferBytes, &got, nullptr) ||
            got <= sizeof(USN))
            return;
        if (!qm::forEachUsnRecord(buffer.data(), got, visit))
            return;
        USN next = 0;
        std::memcpy(&next, buffer.data(), sizeof next);
        // A next USN that does not advance ends the loop instead of reading the same chunk again.
        if (next <= request.StartUsn)
            return;
        request.StartUsn = next;
    }
}

void UsnVolumeJournal::enumDeletedRecords()
{
    readJournal("enumDeletedRecords failed, hVol_ is invalid", [this](const UsnRecordInfo& record) {
        // The newest USN counts every record read, including those before startUsn_, so the stored
        // position moves past all of them.
        if (record.usn > newestUsn_)
            newestUsn_ = record.usn;
        // Older records are skipped, but the walk goes on.
        if (record.usn < startUsn_)
            return true;
        records_[record.fileRef].push_back(record);
        return !offlineSyncQuit.load();
    });
}

void UsnVolumeJournal::findLastestUsn()
{
    readJournal("findLastestUsn failed, hVol_ is invalid", [this](const UsnRecordInfo& record) {
        if (record.usn > newestUsn_)
            newestUsn_ = record.usn;
        return !offlineSyncQuit.load();
    });
}

void UsnVolumeJournal::storeLatestUsn()
{
    setLatestUsn(folderPath_, newestUsn_);
}

// True when any record carries any bit of the mask. An empty list gives false.
bool hasUsnReason(const std::list<UsnRecordInfo>& records, std::uint32_t mask)
{
    for (const UsnRecordInfo& record : records)
        if (record.reason & mask)
            return true;
    return false;
}
