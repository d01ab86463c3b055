/*
 * Builds one item's NTFS-style file record segment from its file table entry: a header, a resident
 * standard-information attribute with times and attributes, a resident file-name attribute with
 * the parent reference and name, and an end marker. Attributes are laid out one after another from
 * offset 56, each padded to 8 bytes by residentHeader. The header's bytes-in-use field is filled
 * last, from where writing stopped.
 */
#include "platform/journal/FileRecord.h"

#include <cstring>

#include "platform/files/FileTypes.h"

namespace standin {
namespace {

constexpr std::uint32_t kStandardInformation = 0x10;
constexpr std::uint32_t kFileName = 0x30;
constexpr std::uint32_t kEndMarker = 0xFFFFFFFFu;
constexpr std::uint16_t kInUse = 0x0001;
constexpr std::uint16_t kIsDirectory = 0x0002;
constexpr std::size_t kFirstAttribute = 56;
constexpr std::size_t kResidentValueOffset = 24;

template <typename T>
void put(std::vector<unsigned char>& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Rounds up to a multiple of 8, e.g. 50 to 56, while 56 stays 56.
std::size_t align8(std::size_t value)
{
    return (value + 7) / 8 * 8;
}

// A resident attribute header at `at` whose value has `valueLength` bytes; returns its length.
std::size_t residentHeader(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t type,
                           std::size_t valueLength, std::uint16_t instance)
{
    // The value follows the 24-byte header directly; e.g. a 48-byte value gives a 72-byte
    // attribute with no padding.
    const std::size_t length = align8(kResidentValueOffset + valueLength);
    put<std::uint32_t>(bytes, at + 0, type);
    put<std::uint32_t>(bytes, at + 4, static_cast<std::uint32_t>(length));
    bytes[at + 8] = 0; // resident
    bytes[at + 9] = 0; // no attribute name
    put<std::uint16_t>(bytes, at + 10, 0);
    put<std::uint16_t>(bytes, at + 12, 0);
    put<std::uint16_t>(bytes, at + 14, instance);
    put<std::uint32_t>(bytes, at + 16, static_cast<std::uint32_t>(valueLength));
    put<std::uint16_t>(bytes, at + 20, static_cast<std::uint16_t>(kResidentValueOffset));
    return length;
}

} // namespace

std::vector<unsigned char> buildFileRecord(std::uint64_t ref, const FileTableEntry& entry, std::int64_t fileTime)
{
    std::vector<unsigned char> bytes(kBytesPerFileRecordSegment, 0);
    const bool directory = entry.attributes & FILE_ATTRIBUTE_DIRECTORY;
    std::memcpy(bytes.data(), "FILE", 4);
    put<std::uint16_t>(bytes, 4, 48); // update sequence array offset
    put<std::uint16_t>(bytes, 6, 3);  // and size
    put<std::uint16_t>(bytes, 16, 1); // sequence number
    put<std::uint16_t>(bytes, 18, 1); // hard links
    put<std::uint16_t>(bytes, 20, static_cast<std::uint16_t>(kFirstAttribute));
    // The in-use flag is set only while the table marks the item in use; the directory flag is set
    // when its attributes say so.
    put<std::uint16_t>(bytes, 22, static_cast<std::uint16_t>((entry.inUse ? kInUse : 0) | (directory ? kIsDirectory : 0)));
    put<std::uint32_t>(bytes, 28, kBytesPerFileRecordSegment);
    // Only the low 32 bits of the reference fit here, so the sequence bits on top are dropped.
    put<std::uint32_t>(bytes, 44, static_cast<std::uint32_t>(ref)); // this record's number

    std::size_t at = kFirstAttribute;
    // Standard information: four times and the attributes.
    at += residentHeader(bytes, at, kStandardInformation, 48, 0);
    // The attribute is exactly 72 bytes, so its value is the last 48 bytes before `at`; all four
    // times receive the same fileTime.
    for (int i = 0; i < 4; ++i)
        put<std::int64_t>(bytes, at - 48 + 8 * i, fileTime);
    // The directory bit is left out of the standard information; the record flags carry it.
    put<std::uint32_t>(bytes, at - 48 + 32, entry.attributes & ~FILE_ATTRIBUTE_DIRECTORY);

    // File name: parent reference, times, sizes, attributes, name length, namespace, name.
    std::u16string name = entry.name.substr(0, 255);
    // Fixed fields take 66 bytes before the name, which is cut to 255 characters because its
    // length goes into one byte at value + 64. The longest name gives 66 + 510 = 576 bytes, a
    // 600-byte attribute ending at 56 + 72 + 600 = 728, well inside the segment.
    const std::size_t valueLength = 66 + name.size() * sizeof(char16_t);
    const std::size_t attributeStart = at;
    at += residentHeader(bytes, at, kFileName, valueLength, 1);
    // The value is addressed from the attribute's start because `at` has already moved past the
    // padding.
    const std::size_t value = attributeStart + kResidentValueOffset;
    put<std::uint64_t>(bytes, value + 0, entry.parentRef);
    for (int i = 0; i < 4; ++i)
        put<std::int64_t>(bytes, value + 8 + 8 * i, fileTime);
    // Folders get one fixed flag value here in place of their attributes; files keep the low 16
    // bits of theirs.
    put<std::uint32_t>(bytes, value + 56, directory ? 0x10000000u : (entry.attributes & 0xFFFFu));
    bytes[value + 64] = static_cast<unsigned char>(name.size());
    bytes[value + 65] = 1; // Win32 name space
    std::memcpy(bytes.data() + value + 66, name.data(), name.size() * sizeof(char16_t));

    put<std::uint32_t>(bytes, at, kEndMarker);
    // The end marker takes 4 bytes, but 8 are counted so the used size stays a multiple of 8; e.g.
    // a 5-character name ends the attributes at 232 and gives 240.
    put<std::uint32_t>(bytes, 24, static_cast<std::uint32_t>(at + 8)); // bytes in use
    return bytes;
}

} // namespace standin
