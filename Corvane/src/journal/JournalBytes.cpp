/*
 * Decodes the raw answers of journal reads and file-record queries into UsnRecordInfo and
 * FileRecordFacts. Every field is read through readAt, which copies with memcpy, so offsets need
 * no alignment. forEachUsnRecord steps record by record using each record's own length and hands
 * each decoded record to the visitor. parseFileRecord steps through a file record's attributes the
 * same way and keeps only the file-name ones that readFileName accepts.
 */
#include "Corvane/src/journal/JournalBytes.h"

#include <algorithm>
#include <cstring>

#include "platform/journal/JournalApi.h"

namespace qm {

namespace {

template <typename T>
T readAt(const unsigned char* data, std::size_t offset)
{
    T value{};
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

constexpr std::size_t kRecordHeader = offsetof(USN_RECORD_V2, FileName);
constexpr std::size_t kNextUsnBytes = sizeof(USN);

UsnRecordInfo recordFromBytes(const unsigned char* record, std::size_t length)
{
    UsnRecordInfo info;
    info.usn = readAt<std::int64_t>(record, offsetof(USN_RECORD_V2, Usn));
    info.fileRef = readAt<std::uint64_t>(record, offsetof(USN_RECORD_V2, FileReferenceNumber));
    info.parentRef = readAt<std::uint64_t>(record, offsetof(USN_RECORD_V2, ParentFileReferenceNumber));
    info.timeStamp = readAt<std::int64_t>(record, offsetof(USN_RECORD_V2, TimeStamp));
    info.reason = readAt<std::uint32_t>(record, offsetof(USN_RECORD_V2, Reason));
    const std::size_t nameBytes = readAt<std::uint16_t>(record, offsetof(USN_RECORD_V2, FileNameLength));
    const std::size_t nameOffset = readAt<std::uint16_t>(record, offsetof(USN_RECORD_V2, FileNameOffset));
    // A name offset at or past the record's end leaves the name empty. The array is
    // zero-initialised.
    if (nameOffset >= length)
        return info;
    // Takes only the name bytes that lie inside the record, in whole UTF-16 units. For example,
    // with nameBytes 40, length 100 and nameOffset 70, only 30 bytes fit, giving 15 units. A
    // 600-byte name inside the record gives 300 units, cut to 261 so the NUL fits the 262-unit
    // array.
    const std::size_t fitting = std::min(nameBytes, length - nameOffset) / sizeof(char16_t);
    const std::size_t units = std::min(fitting, kUsnNameUnits - 1);
    std::memcpy(info.fileName.data(), record + nameOffset, units * sizeof(char16_t));
    info.fileName[units] = u'\0';
    return info;
}

} // namespace

bool forEachUsnRecord(const unsigned char* buffer, std::size_t size,
                      const std::function<bool(const UsnRecordInfo&)>& visit)
{
    // Records start after the answer's leading next-USN value.
    std::size_t offset = kNextUsnBytes;
    while (offset + kRecordHeader <= size) {
        const std::size_t length = readAt<std::uint32_t>(buffer, offset);
        // A length below the header size (which includes 0) or one that runs past the buffer ends
        // the walk as finished. This also keeps the offset from never advancing.
        if (length < kRecordHeader || length > size - offset)
            return true;
        if (!visit(recordFromBytes(buffer + offset, length)))
            return false;
        offset += length;
    }
    return true;
}

namespace {

constexpr std::size_t kRecordStart = 12;
constexpr std::uint32_t kFileNameType = 0x30;
constexpr std::uint32_t kEndMarker = 0xFFFFFFFFu;
constexpr std::size_t kNameLengthAt = 64;
constexpr std::size_t kNameAt = 66;

// A resident file-name value inside one attribute of `length` bytes.
bool readFileName(const unsigned char* attribute, std::size_t length, FileNameAttribute& out)
{
    // At least 22 bytes are needed to read the 16-bit value offset at 20.
    if (length < 22)
        return false;
    const std::size_t value = readAt<std::uint16_t>(attribute, 20);
    if (value + kNameAt > length)
        return false;
    // The name length is a single byte counting UTF-16 units. For example, 5 units need
    // value+66+10 bytes to lie within the attribute.
    const std::size_t units = attribute[value + kNameLengthAt];
    if (value + kNameAt + units * sizeof(char16_t) > length)
        return false;
    out.parentRef = readAt<std::uint64_t>(attribute, value);
    out.name.resize(std::min<std::size_t>(units, 259));
    std::memcpy(&out.name[0], attribute + value + kNameAt, out.name.size() * sizeof(char16_t));
    return true;
}

} // namespace

bool parseFileRecord(const unsigned char* output, std::size_t size, std::uint64_t ref, FileRecordFacts& facts)
{
    // An answer needs 36 bytes, so that the reads at record+20 and record+22 stay inside it. An
    // answer for a reference other than `ref` is refused.
    if (size < kRecordStart + 24 || readAt<std::uint64_t>(output, 0) != ref)
        return false;
    // The length stated at 8 is capped to the bytes actually received after the 12-byte prefix.
    const std::size_t recordLength = std::min<std::size_t>(readAt<std::uint32_t>(output, 8), size - kRecordStart);
    const unsigned char* record = output + kRecordStart;
    facts.flags = readAt<std::uint16_t>(record, 22);
    std::size_t offset = readAt<std::uint16_t>(record, 20);
    while (offset + 8 <= recordLength) {
        const std::uint32_t type = readAt<std::uint32_t>(record, offset);
        const std::size_t length = readAt<std::uint32_t>(record, offset + 4);
        // A length of 0 would never advance the offset. Stopping here still returns true with the
        // names gathered so far.
        if (type == kEndMarker || length == 0 || length > recordLength - offset)
            break;
        FileNameAttribute name;
        if (type == kFileNameType && readFileName(record + offset, length, name))
            facts.names.push_back(std::move(name));
        offset += length;
    }
    return true;
}

} // namespace qm
