/*
 * Keeps one drive's change journal as a file whose first kFirstUsn bytes are a header (a fixed
 * marker and the journal id), followed by records laid end to end, each stored at the byte offset
 * that is its own USN, so the file's size is the USN the next record gets. Writers (create, renew,
 * append) take an exclusive flock and add at the end, writing the header first into an empty file.
 * Readers (query, read) take a shared flock, read the size and header, and walk the records
 * through JournalWindow, checking each record before using it. The file-table calls go to
 * FileTable with a table path beside the journal, and the free helpers give records their names,
 * times and attributes.
 */
#include "platform/journal/JournalStore.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/base/WinError.h"
#include "platform/journal/FileTable.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/WindowsNames.h"
#include "platform/system/SystemTime.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

// Opens every journal file; validHeader rejects a file that does not start with these bytes.
constexpr char kMagic[8] = {'Q', 'M', 'U', 'S', 'N', 'J', 0, 1};
// Where the name starts in every record written here (60 bytes in, after the fixed fields); it is
// also the only FileNameOffset a reader accepts.
constexpr std::size_t kNameOffset = offsetof(USN_RECORD_V2, FileName);
// The largest record accepted. recordAt loads this much ahead, so a record of any accepted length
// is wholly in memory before its length is trusted.
constexpr DWORD kMaxRecordLength = 4096;

// A descriptor of the journal file holding a whole-file lock; closed (and unlocked) with it.
class LockedFile {
public:
    // A writer creates a missing file with owner-only mode, while a reader only opens an existing
    // one. flock waits for the lock. If the lock fails the descriptor is closed and fd() is -1,
    // which readHeader and endAfterHeader check for every caller.
    LockedFile(const std::string& path, bool write)
    {
        fd_ = ::open(path.c_str(), write ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC), 0600);
        if (fd_ >= 0 && ::flock(fd_, write ? LOCK_EX : LOCK_SH) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LockedFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Joins two 32-bit draws into 64 bits and sets the low bit, so an id is never 0.
std::uint64_t newJournalId()
{
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32 | device()) | 1u;
}

std::string headerFor(std::uint64_t journalId)
{
    std::string header(kFirstUsn, '\0');
    std::memcpy(&header[0], kMagic, sizeof kMagic);
    std::memcpy(&header[8], &journalId, sizeof journalId);
    return header;
}

bool validHeader(const std::string& content, std::uint64_t& journalId)
{
    if (content.size() < static_cast<std::size_t>(kFirstUsn) || std::memcmp(content.data(), kMagic, sizeof kMagic) != 0)
        return false;
    std::memcpy(&journalId, content.data() + 8, sizeof journalId);
    return true;
}

// The journal's id and size under the caller's lock; 0 or the error of a damaged journal.
DWORD readHeader(const LockedFile& file, std::uint64_t& journalId, std::size_t& size)
{
    struct stat st {};
    std::string header(kFirstUsn, '\0');
    // A descriptor that could not be opened or locked means there is no journal. A header that
    // cannot be read whole, or lacks the marker, means the journal is damaged.
    if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0)
        return ERROR_JOURNAL_NOT_ACTIVE;
    if (::pread(file.fd(), &header[0], header.size(), 0) != static_cast<ssize_t>(header.size()) ||
        !validHeader(header, journalId))
        return ERROR_FILE_CORRUPT;
    size = static_cast<std::size_t>(st.st_size);
    return 0;
}

// Part of the journal file in memory, addressed by file offsets. It moves forward with the walk,
// so a read costs what it walks, not the whole journal.
class JournalWindow {
public:
    JournalWindow(int fd, std::size_t fileSize) : fd_(fd), size_(fileSize) {}

    // The length of the sound record at `offset`, or 0 when there is none.
    DWORD recordAt(std::size_t offset)
    {
        // The first test keeps size_ - offset from wrapping.
        if (offset + sizeof(USN_RECORD_V2) > size_ || !cover(offset, std::min<std::size_t>(kMaxRecordLength, size_ - offset)))
            return 0;
        USN_RECORD_V2 record;
        std::memcpy(&record, at(offset), sizeof record);
        // A record is sound only when its length is 8-aligned and in range, it fits in the file,
        // its name lies inside it at kNameOffset, and its Usn equals its own offset. The last test
        // is what lets bytes from inside another record fail unless they happen to hold their own
        // offset there.
        const bool sound = record.RecordLength >= sizeof(USN_RECORD_V2) && record.RecordLength <= kMaxRecordLength &&
                           record.RecordLength % 8 == 0 && offset + record.RecordLength <= size_ &&
                           record.MajorVersion == 2 && record.FileNameOffset == kNameOffset &&
                           kNameOffset + record.FileNameLength <= record.RecordLength &&
                           record.Usn == static_cast<USN>(offset);
        return sound ? record.RecordLength : 0;
    }
    // The bytes at `offset`, valid for the record recordAt last found there.
    const char* at(std::size_t offset) const { return bytes_.data() + (offset - base_); }
    std::size_t size() const { return size_; }

private:
    // Loads at least 1 MiB at once, so walking small records costs one read per chunk rather than
    // one per record.
    static constexpr std::size_t kChunk = 1u << 20;

    bool cover(std::size_t offset, std::size_t length)
    {
        if (offset >= base_ && offset + length <= base_ + bytes_.size())
            return true;
        // Reloads the window to start exactly at offset, with at least length bytes but never past
        // the known size. Earlier bytes are dropped, so at() holds only for offsets inside the
        // current window.
        bytes_.resize(std::min(std::max(kChunk, length), size_ - offset));
        std::size_t done = 0;
        while (done < bytes_.size()) {
            // Retries on EINTR. A read of 0 bytes or an error ends the loading early; cover then
            // returns false and recordAt reports no record.
            const ssize_t got = ::pread(fd_, &bytes_[done], bytes_.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        bytes_.resize(done);
        base_ = offset;
        return done >= length;
    }

    int fd_;
    std::size_t size_;
    std::size_t base_ = 0;
    std::string bytes_;
};

// Where a read from `start` begins: a start on a record's own USN (or at the end) is taken as
// it is; any other start walks the records before it, so a start inside a record is never read
// as one.
std::size_t firstOffset(JournalWindow& window, USN start)
{
    const std::size_t first = static_cast<std::size_t>(kFirstUsn);
    if (start <= kFirstUsn)
        return first;
    if (static_cast<std::size_t>(start) >= window.size())
        return window.size();
    // Only 8-aligned offsets can start a record, because the first record is at 64 and every
    // length is a multiple of 8.
    if (start % 8 == 0 && window.recordAt(static_cast<std::size_t>(start)) != 0)
        return static_cast<std::size_t>(start);
    // With records at 64 (80 bytes) and 144 (64 bytes) in a 208-byte file: start 144 is used as it
    // is, start 100 walks 64 → 144 and begins there, and start 500 gives 208. A damaged record
    // stops the walk at its offset, so read meets it first.
    std::size_t offset = first;
    while (offset < window.size() && static_cast<USN>(offset) < start) {
        const DWORD length = window.recordAt(offset);
        if (length == 0)
            break;
        offset += length;
    }
    return offset;
}

// The length is the fixed part plus the UTF-16 name, rounded up to a multiple of 8. For example, a
// 10-character name gives (60 + 20 + 7) / 8 * 8 = 80 bytes, and an empty name gives 64. Only the
// fixed part is copied from the struct; padding, SourceInfo and SecurityId stay zero.
std::string encode(const JournalEntry& entry, USN usn)
{
    const std::size_t nameBytes = entry.name.size() * sizeof(char16_t);
    const std::size_t length = (kNameOffset + nameBytes + 7) / 8 * 8;
    std::string bytes(std::max(length, sizeof(USN_RECORD_V2)), '\0');
    USN_RECORD_V2 record{};
    record.RecordLength = static_cast<DWORD>(bytes.size());
    record.MajorVersion = 2;
    record.MinorVersion = 0;
    record.FileReferenceNumber = entry.fileRef;
    record.ParentFileReferenceNumber = entry.parentRef;
    record.Usn = usn;
    record.TimeStamp.QuadPart = entry.timeStamp;
    record.Reason = entry.reason;
    record.FileAttributes = entry.attributes;
    record.FileNameLength = static_cast<WORD>(nameBytes);
    record.FileNameOffset = static_cast<WORD>(kNameOffset);
    std::memcpy(&bytes[0], &record, kNameOffset);
    std::memcpy(&bytes[kNameOffset], entry.name.data(), nameBytes);
    return bytes;
}

// Resumes after short writes and retries on EINTR. Any error, or a write of 0 bytes, gives false
// and leaves whatever part was already written.
bool writeAllAt(int fd, const std::string& data, off_t offset)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t put = ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The end of a journal locked for writing; an empty one gets its header first. -1 on failure.
off_t endAfterHeader(const LockedFile& file)
{
    // The file's size is where the next record goes. An empty file, as the writer's open just
    // created it, first gets a header with a new id, and the end is then kFirstUsn.
    if (file.fd() < 0)
        return -1;
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0)
        return -1;
    if (st.st_size > 0)
        return st.st_size;
    return writeAllAt(file.fd(), headerFor(newJournalId()), 0) ? static_cast<off_t>(kFirstUsn) : -1;
}

} // namespace

JournalStore::JournalStore(char driveLetter)
{
    // Upper-cases an ASCII letter, so "c" and "C" share "journal/C" and "journal/C.files.db". The
    // journal folder is owner-only.
    const std::string letter(1, static_cast<char>(driveLetter >= 'a' && driveLetter <= 'z' ? driveLetter - 32 : driveLetter));
    makeMachineFolders("journal", 0700);
    journalPath_ = machineFile("journal/" + letter);
    tablePath_ = machineFile("journal/" + letter + ".files.db");
}

bool JournalStore::create()
{
    LockedFile file(journalPath_, true);
    return endAfterHeader(file) >= 0;
}

DWORD JournalStore::query(USN_JOURNAL_DATA_V0& data) const
{
    if (::access(journalPath_.c_str(), F_OK) != 0)
        return ERROR_JOURNAL_NOT_ACTIVE;
    LockedFile file(journalPath_, false);
    std::uint64_t journalId = 0;
    std::size_t size = 0;
    if (DWORD status = readHeader(file, journalId, size); status != 0)
        return status;
    data = USN_JOURNAL_DATA_V0{};
    data.UsnJournalID = journalId;
    data.FirstUsn = kFirstUsn;
    // NextUsn is the file's size. The other limits are fixed values, not read from the file.
    data.NextUsn = static_cast<USN>(size);
    data.LowestValidUsn = kFirstUsn;
    data.MaxUsn = 0x7FFFFFFFFFFF0000LL;
    data.MaximumSize = 32u << 20;
    data.AllocationDelta = 8u << 20;
    return 0;
}

bool JournalStore::renew()
{
    LockedFile file(journalPath_, true);
    // endAfterHeader first makes sure a header exists; the header is then rewritten with a new id.
    // Records stay at their offsets, so their USNs do not change.
    return endAfterHeader(file) >= 0 && writeAllAt(file.fd(), headerFor(newJournalId()), 0);
}

bool JournalStore::append(const std::vector<JournalEntry>& entries, std::vector<USN>* usns)
{
    // One exclusive lock covers both finding the end and writing, so concurrent batches never
    // interleave and each batch gets consecutive USNs.
    LockedFile file(journalPath_, true);
    const off_t end = endAfterHeader(file);
    if (end < 0)
        return false;
    std::string data;
    for (const auto& entry : entries) {
        // With the end at 144 and records of 80 and 64 bytes, the USNs are 144 and 224.
        const USN usn = static_cast<USN>(end) + static_cast<USN>(data.size());
        if (usns != nullptr)
            usns->push_back(usn);
        data += encode(entry, usn);
    }
    return writeAllAt(file.fd(), data, end);
}

DWORD JournalStore::read(const READ_USN_JOURNAL_DATA_V0& request, unsigned char* out, DWORD outSize,
                         DWORD& written) const
{
    written = 0;
    if (::access(journalPath_.c_str(), F_OK) != 0)
        return ERROR_JOURNAL_NOT_ACTIVE;
    LockedFile file(journalPath_, false);
    std::uint64_t journalId = 0;
    std::size_t size = 0;
    if (DWORD status = readHeader(file, journalId, size); status != 0)
        return status;
    // A request naming an id other than the header's, as after renew, is refused.
    if (request.UsnJournalID != journalId)
        return ERROR_INVALID_PARAMETER;
    if (outSize < sizeof(USN))
        return ERROR_INSUFFICIENT_BUFFER;

    JournalWindow window(file.fd(), size);
    std::size_t offset = firstOffset(window, request.StartUsn);
    DWORD used = sizeof(USN);
    bool corrupt = false;
    while (offset < size) {
        const DWORD length = window.recordAt(offset);
        if (length == 0) {
            corrupt = true;
            break;
        }
        USN_RECORD_V2 record;
        std::memcpy(&record, window.at(offset), sizeof record);
        // A record is wanted when it shares a reason bit with the mask and, if only closes were
        // asked for, it carries USN_REASON_CLOSE. Unwanted records are stepped over but still move
        // the next USN on.
        const bool wanted = (record.Reason & request.ReasonMask) != 0 &&
                            (request.ReturnOnlyOnClose == 0 || (record.Reason & USN_REASON_CLOSE) != 0);
        if (wanted) {
            // The walk stops before a wanted record that does not fit, and its offset becomes the
            // next USN, so the caller resumes there. Only a buffer too small for the first wanted
            // record is an error.
            if (used + length > outSize) {
                if (used == sizeof(USN))
                    return ERROR_INSUFFICIENT_BUFFER;
                break;
            }
            std::memcpy(out + used, window.at(offset), length);
            used += length;
        }
        offset += length;
    }
    // Records copied before a damaged one are still returned, with the next USN at the damage. A
    // read that copied nothing first, such as the next call starting there, gets
    // ERROR_FILE_CORRUPT.
    if (corrupt) {
        spdlog::warn("The change journal {} holds a damaged record at {}", journalPath_, offset);
        if (used == sizeof(USN))
            return ERROR_FILE_CORRUPT;
    }
    const USN next = static_cast<USN>(std::min(offset, size));
    std::memcpy(out, &next, sizeof next);
    written = used;
    return 0;
}

bool JournalStore::putFile(std::uint64_t ref, const FileTableEntry& entry)
{
    return putFiles({{ref, entry}});
}

bool JournalStore::putFiles(const std::vector<std::pair<std::uint64_t, FileTableEntry>>& entries)
{
    return putFileTableEntries(tablePath_, entries);
}

bool JournalStore::fileOf(std::uint64_t ref, FileTableEntry& entry) const
{
    return fileTableEntry(tablePath_, ref, entry);
}

DWORD journalAttributes(const std::string& /*name*/, bool directory)
{
    return directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
}

std::int64_t journalTimeNow()
{
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    // Joins the two 32-bit halves into the single count that TimeStamp carries.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

std::u16string journalName(const std::string& utf8)
{
    // Each wide unit from windowsName becomes one char16_t unit.
    const std::wstring wide = windowsName(utf8);
    return std::u16string(wide.begin(), wide.end());
}

std::string journalNameText(const std::u16string& name)
{
    return utf16ToUtf8(std::wstring(name.begin(), name.end()));
}

} // namespace standin
