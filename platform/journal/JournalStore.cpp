#include "platform/journal/JournalStore.h"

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
#include "platform/machine/MachineRoot.h"
#include "platform/system/SystemTime.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

constexpr char kMagic[8] = {'Q', 'M', 'U', 'S', 'N', 'J', 0, 1};
constexpr std::size_t kNameOffset = offsetof(USN_RECORD_V2, FileName);
constexpr DWORD kMaxRecordLength = 4096;

// A descriptor of the journal file holding a whole-file lock; closed (and unlocked) with it.
class LockedFile {
public:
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

    bool readAll(std::string& content) const
    {
        content.clear();
        char chunk[65536];
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(fd_, chunk, sizeof chunk, offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            content.append(chunk, static_cast<std::size_t>(got));
            offset += got;
        }
    }

private:
    int fd_ = -1;
};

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

// The whole journal under a shared lock, with its id; 0 or the error of a missing or damaged journal.
DWORD readJournal(const std::string& path, std::string& content, std::uint64_t& journalId)
{
    if (::access(path.c_str(), F_OK) != 0)
        return ERROR_JOURNAL_NOT_ACTIVE;
    LockedFile file(path, false);
    if (file.fd() < 0 || !file.readAll(content))
        return ERROR_JOURNAL_NOT_ACTIVE;
    if (!validHeader(content, journalId))
        return ERROR_FILE_CORRUPT;
    return 0;
}

// Checks the record at `offset`; its length, or 0 when it is not a sound record there.
DWORD recordAt(const std::string& content, std::size_t offset)
{
    if (offset + sizeof(USN_RECORD_V2) > content.size())
        return 0;
    USN_RECORD_V2 record;
    std::memcpy(&record, content.data() + offset, sizeof record);
    const bool sound = record.RecordLength >= sizeof(USN_RECORD_V2) && record.RecordLength <= kMaxRecordLength &&
                       record.RecordLength % 8 == 0 && offset + record.RecordLength <= content.size() &&
                       record.MajorVersion == 2 && record.FileNameOffset == kNameOffset &&
                       kNameOffset + record.FileNameLength <= record.RecordLength &&
                       record.Usn == static_cast<USN>(offset);
    return sound ? record.RecordLength : 0;
}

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
    if (file.fd() < 0)
        return -1;
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0)
        return -1;
    if (st.st_size > 0)
        return st.st_size;
    return writeAllAt(file.fd(), headerFor(newJournalId()), 0) ? static_cast<off_t>(kFirstUsn) : -1;
}

std::string utf8Of(const std::u16string& name)
{
    return utf16ToUtf8(std::wstring(name.begin(), name.end()));
}

std::u16string utf16Of(const std::string& name)
{
    const std::wstring wide = utf8ToUtf16(name);
    return std::u16string(wide.begin(), wide.end());
}

} // namespace

JournalStore::JournalStore(char driveLetter)
{
    const std::string letter(1, static_cast<char>(driveLetter >= 'a' && driveLetter <= 'z' ? driveLetter - 32 : driveLetter));
    makeLinuxFolders(machineFile("journal"), 0700);
    journalPath_ = machineFile("journal/" + letter);
    tableName_ = "journal/" + letter + ".files";
}

bool JournalStore::create()
{
    LockedFile file(journalPath_, true);
    return endAfterHeader(file) >= 0;
}

DWORD JournalStore::query(USN_JOURNAL_DATA_V0& data) const
{
    std::string content;
    std::uint64_t journalId = 0;
    if (DWORD status = readJournal(journalPath_, content, journalId); status != 0)
        return status;
    data = USN_JOURNAL_DATA_V0{};
    data.UsnJournalID = journalId;
    data.FirstUsn = kFirstUsn;
    data.NextUsn = static_cast<USN>(content.size());
    data.LowestValidUsn = kFirstUsn;
    data.MaxUsn = 0x7FFFFFFFFFFF0000LL;
    data.MaximumSize = 32u << 20;
    data.AllocationDelta = 8u << 20;
    return 0;
}

bool JournalStore::renew()
{
    LockedFile file(journalPath_, true);
    return endAfterHeader(file) >= 0 && writeAllAt(file.fd(), headerFor(newJournalId()), 0);
}

bool JournalStore::append(const std::vector<JournalEntry>& entries, std::vector<USN>* usns)
{
    LockedFile file(journalPath_, true);
    const off_t end = endAfterHeader(file);
    if (end < 0)
        return false;
    std::string data;
    for (const auto& entry : entries) {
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
    std::string content;
    std::uint64_t journalId = 0;
    if (DWORD status = readJournal(journalPath_, content, journalId); status != 0)
        return status;
    if (request.UsnJournalID != journalId)
        return ERROR_INVALID_PARAMETER;
    if (outSize < sizeof(USN))
        return ERROR_INSUFFICIENT_BUFFER;

    std::size_t offset = static_cast<std::size_t>(kFirstUsn);
    // Records before the start are walked over, so a start inside a record is never read as one.
    while (offset < content.size() && static_cast<USN>(offset) < request.StartUsn) {
        const DWORD length = recordAt(content, offset);
        if (length == 0)
            break;
        offset += length;
    }
    DWORD used = sizeof(USN);
    bool corrupt = false;
    while (offset < content.size()) {
        const DWORD length = recordAt(content, offset);
        if (length == 0) {
            corrupt = true;
            break;
        }
        USN_RECORD_V2 record;
        std::memcpy(&record, content.data() + offset, sizeof record);
        const bool wanted = (record.Reason & request.ReasonMask) != 0 &&
                            (request.ReturnOnlyOnClose == 0 || (record.Reason & USN_REASON_CLOSE) != 0);
        if (wanted) {
            if (used + length > outSize) {
                if (used == sizeof(USN))
                    return ERROR_INSUFFICIENT_BUFFER;
                break;
            }
            std::memcpy(out + used, content.data() + offset, length);
            used += length;
        }
        offset += length;
    }
    if (corrupt) {
        spdlog::warn("The change journal {} holds a damaged record at {}", journalPath_, offset);
        if (used == sizeof(USN))
            return ERROR_FILE_CORRUPT;
    }
    const USN next = static_cast<USN>(std::min(offset, content.size()));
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
    LockedFile lock(journalPath_ + ".lock", true);
    nlohmann::json table = readMachineJson(tableName_);
    if (!table.is_object())
        table = nlohmann::json::object();
    for (const auto& [ref, entry] : entries) {
        table[std::to_string(ref)] = {{"parent", entry.parentRef},
                                      {"name", utf8Of(entry.name)},
                                      {"attributes", entry.attributes},
                                      {"inUse", entry.inUse}};
    }
    return writeMachineJson(tableName_, table);
}

bool JournalStore::fileOf(std::uint64_t ref, FileTableEntry& entry) const
{
    const nlohmann::json table = readMachineJson(tableName_);
    if (!table.is_object())
        return false;
    auto it = table.find(std::to_string(ref));
    if (it == table.end() || !it->is_object())
        return false;
    try {
        entry.parentRef = it->value("parent", std::uint64_t{0});
        entry.name = utf16Of(it->value("name", std::string()));
        entry.attributes = it->value("attributes", DWORD{0});
        entry.inUse = it->value("inUse", true);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

DWORD journalAttributes(const std::string& name, bool directory)
{
    DWORD attributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (name.rfind('.', 0) == 0)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

std::int64_t journalTimeNow()
{
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

} // namespace standin
