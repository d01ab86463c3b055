/*
 * Answers the DeviceIoControl file-system control codes a journal reader uses, with Linux folders
 * serving as drives. A file handle serves only FSCTL_READ_FILE_USN_DATA. A volume handle also
 * serves journal query and read, which go to the drive letter's JournalStore, volume data, taken
 * from statvfs and stat of the volume's folder, and file records, built from the file table. Each
 * helper checks the caller's buffers, fills a local structure, copies it out and sets the returned
 * byte count. On failure it returns through failWith, so the last error is set and FALSE returned.
 */
#include <cstddef>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/base/LastError.h"
#include "platform/journal/FileRecord.h"
#include "platform/journal/FileReference.h"
#include "platform/journal/FileUsn.h"
#include "platform/journal/JournalApi.h"
#include "platform/journal/JournalStore.h"
#include "platform/journal/RecorderPresence.h"
#include "platform/journal/VolumeObject.h"

namespace {

using standin::VolumeObject;

// Sets the last error and yields FALSE, so each failure path is a single return statement.
BOOL failWith(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Fails before waiting for the recorder when the output cannot hold the whole structure; no
// partial answer is ever written.
BOOL queryJournal(const VolumeObject& volume, LPVOID out, DWORD outSize, LPDWORD returned)
{
    if (out == nullptr || outSize < sizeof(USN_JOURNAL_DATA_V0))
        return failWith(ERROR_INSUFFICIENT_BUFFER);
    standin::waitForRecorder(); // a reader right after a change sees it
    USN_JOURNAL_DATA_V0 data{};
    if (const DWORD error = standin::JournalStore(volume.letter()).query(data))
        return failWith(error);
    std::memcpy(out, &data, sizeof data);
    *returned = sizeof data;
    return TRUE;
}

BOOL readJournal(const VolumeObject& volume, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned)
{
    if (in == nullptr || inSize < sizeof(READ_USN_JOURNAL_DATA_V0))
        return failWith(ERROR_INVALID_PARAMETER);
    READ_USN_JOURNAL_DATA_V0 request{};
    // Copying into a local reads the request whatever the alignment of the caller's buffer; a
    // longer input is read only for its V0 part.
    std::memcpy(&request, in, sizeof request);
    if (request.BytesToWaitFor != 0)
        return failWith(ERROR_CALL_NOT_IMPLEMENTED); // waiting for new records is not offered
    // Only a null output is rejected here; outSize goes with the buffer to the store's read.
    if (out == nullptr)
        return failWith(ERROR_INSUFFICIENT_BUFFER);
    DWORD written = 0;
    if (const DWORD error = standin::JournalStore(volume.letter()).read(request, static_cast<unsigned char*>(out),
                                                                         outSize, written))
        return failWith(error);
    *returned = written;
    return TRUE;
}

BOOL volumeData(const VolumeObject& volume, LPVOID out, DWORD outSize, LPDWORD returned)
{
    if (out == nullptr || outSize < sizeof(NTFS_VOLUME_DATA_BUFFER))
        return failWith(ERROR_INSUFFICIENT_BUFFER);
    NTFS_VOLUME_DATA_BUFFER data{};
    struct statvfs fs {};
    struct stat st {};
    if (::statvfs(volume.linuxFolder().c_str(), &fs) != 0 || ::stat(volume.linuxFolder().c_str(), &st) != 0)
        return failWith(standin::setLastErrorFromErrno());
    // A file system that reports no fragment size is taken to have 4096-byte clusters; at 4096,
    // each cluster counts as 8 of the fixed 512-byte sectors.
    const std::uint64_t cluster = fs.f_frsize != 0 ? fs.f_frsize : 4096;
    // The serial is the device number, so two volume folders on one Linux file system report the
    // same serial.
    data.VolumeSerialNumber.QuadPart = static_cast<LONGLONG>(st.st_dev);
    data.TotalClusters.QuadPart = static_cast<LONGLONG>(fs.f_blocks);
    // Free clusters are those open to unprivileged users (f_bavail), not f_bfree.
    data.FreeClusters.QuadPart = static_cast<LONGLONG>(fs.f_bavail);
    data.NumberSectors.QuadPart = static_cast<LONGLONG>(fs.f_blocks * (cluster / 512));
    data.BytesPerSector = 512;
    data.BytesPerCluster = static_cast<DWORD>(cluster);
    // This matches the size buildFileRecord always produces, so a buffer sized from this answer
    // fits a record from FSCTL_GET_NTFS_FILE_RECORD.
    data.BytesPerFileRecordSegment = standin::kBytesPerFileRecordSegment;
    data.ClustersPerFileRecordSegment = 0;
    std::memcpy(out, &data, sizeof data);
    *returned = sizeof data;
    return TRUE;
}

BOOL fileRecord(const VolumeObject& volume, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned)
{
    if (in == nullptr || inSize < sizeof(NTFS_FILE_RECORD_INPUT_BUFFER))
        return failWith(ERROR_INVALID_PARAMETER);
    // The record bytes follow the reference and the length; the output must hold that header plus
    // a whole segment, because every built record has exactly that size.
    const std::size_t header = offsetof(NTFS_FILE_RECORD_OUTPUT_BUFFER, FileRecordBuffer);
    if (out == nullptr || outSize < header + standin::kBytesPerFileRecordSegment)
        return failWith(ERROR_INSUFFICIENT_BUFFER);
    std::uint64_t ref = 0;
    // Only the first eight input bytes, the asked file reference, are read.
    std::memcpy(&ref, in, sizeof ref);
    standin::FileTableEntry entry;
    // The volume folder's own reference has no table entry, so it gets a directory entry named "."
    // built here.
    if (standin::fileReferenceOfPath(volume.linuxFolder()) == ref) {
        entry = standin::FileTableEntry{ref, u".", FILE_ATTRIBUTE_DIRECTORY, true}; // the root is its own parent
    } else if (!standin::JournalStore(volume.letter()).fileOf(ref, entry)) {
        return failWith(ERROR_INVALID_PARAMETER); // exactly the asked record, or none
    }
    // The record's times are the journal's current time, not the item's own times.
    const auto record = standin::buildFileRecord(ref, entry, standin::journalTimeNow());
    auto* bytes = static_cast<unsigned char*>(out);
    const DWORD length = static_cast<DWORD>(record.size());
    // Output layout: the reference at offset 0, the record length at 8, and the record at
    // `header`.
    std::memcpy(bytes, &ref, sizeof ref);
    std::memcpy(bytes + 8, &length, sizeof length);
    std::memcpy(bytes + header, record.data(), record.size());
    *returned = static_cast<DWORD>(header + record.size());
    return TRUE;
}

// The record of the file a handle names, with the file's USN now.
BOOL fileUsnData(const standin::HandleObject& file, LPVOID out, DWORD outSize, LPDWORD returned)
{
    // A handle without an item descriptor cannot be asked for a USN.
    const int fd = file.itemDescriptor();
    if (fd < 0)
        return failWith(ERROR_INVALID_FUNCTION);
    struct stat st {};
    const std::string path = standin::pathOfDescriptor(fd);
    // fileUsnOf returns 0 only when the item or its parent cannot be examined, so 0 here is
    // treated as the item being gone.
    const USN usn = standin::fileUsnOf(fd, path);
    const std::size_t slash = path.rfind('/');
    if (usn == 0 || ::fstat(fd, &st) != 0 || slash == std::string::npos)
        return failWith(ERROR_FILE_NOT_FOUND);
    const std::string nameText = path.substr(slash + 1);
    const std::u16string name = standin::journalName(nameText);
    const std::size_t nameOffset = offsetof(USN_RECORD_V2, FileName);
    const std::size_t nameBytes = name.size() * sizeof(char16_t);
    // Records are padded to a multiple of 8: with the name at offset 60, the name "a.txt" takes 60
    // + 10 = 70 bytes, which rounds to 72.
    const auto length = static_cast<DWORD>((nameOffset + nameBytes + 7) / 8 * 8);
    if (out == nullptr || outSize < length)
        return failWith(ERROR_INSUFFICIENT_BUFFER);
    USN_RECORD_V2 record{};
    record.RecordLength = length;
    record.MajorVersion = 2;
    // The reference is built from the descriptor, so it names the open item itself; the parent
    // reference below comes from the path.
    record.FileReferenceNumber = standin::fileReference(st.st_ino, standin::sequenceOfDescriptor(fd));
    // A name directly under "/" has its slash at 0, and its parent is then the root.
    record.ParentFileReferenceNumber = standin::fileReferenceOfPath(slash == 0 ? "/" : path.substr(0, slash));
    record.Usn = usn;
    // The inode change time, converted to the 100-nanosecond units of a FILETIME.
    record.TimeStamp.QuadPart = (static_cast<LONGLONG>(st.st_ctim.tv_sec) + 11644473600LL) * 10000000LL +
                                st.st_ctim.tv_nsec / 100;
    record.FileAttributes = standin::journalAttributes(nameText, S_ISDIR(st.st_mode));
    record.FileNameLength = static_cast<WORD>(nameBytes);
    record.FileNameOffset = static_cast<WORD>(nameOffset);
    auto* bytes = static_cast<unsigned char*>(out);
    // Zeroing covers the padding after the name; only the fixed part of the struct is copied,
    // because its FileName member would overlap the name written next.
    std::memset(bytes, 0, length);
    std::memcpy(bytes, &record, nameOffset);
    std::memcpy(bytes + nameOffset, name.data(), nameBytes);
    *returned = length;
    return TRUE;
}

} // namespace

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED)
{
    DWORD ignored = 0;
    // A caller that passes no count gets a local one, so every helper can write the count
    // unconditionally; it starts at 0, so a failure reports no bytes.
    LPDWORD returned = bytesReturned != nullptr ? bytesReturned : &ignored;
    *returned = 0;
    auto object = standin::lookUpHandle(device);
    if (!object)
        return FALSE;
    // This code is checked before the volume cast because it works on any handle; the codes below
    // need a volume handle.
    if (ioControlCode == FSCTL_READ_FILE_USN_DATA)
        return fileUsnData(*object, outBuffer, outBufferSize, returned);
    auto volume = std::dynamic_pointer_cast<VolumeObject>(object);
    // A non-volume handle gets ERROR_CALL_NOT_IMPLEMENTED for every other code. The overlapped
    // argument is ignored, and every call finishes before it returns.
    if (!volume)
        return failWith(ERROR_CALL_NOT_IMPLEMENTED);
    switch (ioControlCode) {
    case FSCTL_QUERY_USN_JOURNAL:
        return queryJournal(*volume, outBuffer, outBufferSize, returned);
    case FSCTL_READ_USN_JOURNAL:
        return readJournal(*volume, inBuffer, inBufferSize, outBuffer, outBufferSize, returned);
    case FSCTL_GET_NTFS_VOLUME_DATA:
        return volumeData(*volume, outBuffer, outBufferSize, returned);
    case FSCTL_GET_NTFS_FILE_RECORD:
        return fileRecord(*volume, inBuffer, inBufferSize, outBuffer, outBufferSize, returned);
    default:
        return failWith(ERROR_CALL_NOT_IMPLEMENTED);
    }
}
