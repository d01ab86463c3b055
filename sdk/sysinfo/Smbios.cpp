/*
 * Walks the raw SMBIOS table from GetSystemFirmwareTable to find the first baseboard and system
 * structures and read their serial string and UUID. Each structure is a formatted part, whose
 * second byte gives its length, followed by a set of NUL-ended strings that closes with an empty
 * string. structureAt checks the formatted part, nextStructure skips the string set, and
 * locateString counts strings from 1. All offsets index the whole table, including its 8-byte
 * header.
 */
#include "sdk/sysinfo/Smbios.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/win32.h"

namespace qm::sdk {
namespace {

// The header before the first structure; bytes 1 and 2 are read as the version and bytes 4 to 7 as
// the data length.
constexpr std::size_t kHeader = 8;
// Marks "no next structure" for the walk loop in findStructure.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Structure {
    std::size_t offset;
    std::uint8_t type;
    std::uint8_t length;
};

// The structure at `offset`, when its header and formatted part lie inside the table.
bool structureAt(const std::vector<std::uint8_t>& table, std::size_t offset, Structure& out)
{
    // Type, length and a 2-byte handle need 4 bytes before anything is read.
    if (offset + 4 > table.size())
        return false;
    out = {offset, table[offset], table[offset + 1]};
    // A length below 4 is rejected; a length of 0 would otherwise keep the walk at the same
    // offset.
    return out.length >= 4 && offset + out.length <= table.size();
}

// The offset after the structure's string set (after its double NUL); kNone when the set does
// not end inside the table.
std::size_t nextStructure(const std::vector<std::uint8_t>& table, const Structure& s)
{
    // Searches from the end of the formatted part for two zero bytes; for a set "AB\0\0" starting
    // at 100, i reaches 102 and 104 is returned.
    for (std::size_t i = s.offset + s.length; i + 1 < table.size(); ++i)
        if (table[i] == 0 && table[i + 1] == 0)
            return i + 2;
    return kNone;
}

// The first structure of the type, walking from the first structure; false when the walk meets
// the end or a damaged structure first.
bool findStructure(const std::vector<std::uint8_t>& table, std::uint8_t type, std::size_t minimumRemaining,
                   Structure& found)
{
    std::size_t offset = kHeader;
    // The walk tries a structure only while at least minimumRemaining bytes are left from its
    // offset.
    while (offset != kNone && offset + minimumRemaining <= table.size()) {
        if (!structureAt(table, offset, found))
            return false;
        if (found.type == type)
            return true;
        offset = nextStructure(table, found);
    }
    return false;
}

// Offset and length of string `number` (from 1); false when the set or the table ends first.
bool locateString(const std::vector<std::uint8_t>& table, const Structure& s, int number, std::size_t& at,
                  std::size_t& size)
{
    std::size_t i = s.offset + s.length;
    // Each pass consumes one string; an empty string ends the set, so a number past the last
    // string fails.
    for (int k = 1; i < table.size(); ++k) {
        const auto* start = table.data() + i;
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(start, 0, table.size() - i));
        if (end == nullptr || end == start)
            return false; // no terminator inside the table, or the set ended
        if (k == number) {
            at = i;
            size = static_cast<std::size_t>(end - start);
            return true;
        }
        // Skips the string and its NUL; for the set "Acme\0X1\0\0" and number 2, i advances by 5
        // and "X1" is found with size 2.
        i += static_cast<std::size_t>(end - start) + 1;
    }
    return false;
}

// Each byte becomes the code point with the same value, so 0xE9 becomes C3 A9.
std::string latin1ToUtf8(const std::uint8_t* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = bytes[i];
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

} // namespace

bool readSmbiosTable(std::vector<std::uint8_t>& table)
{
    // The call with a null buffer returns the size needed.
    const UINT size = GetSystemFirmwareTable(RSMB_PROVIDER, 0, nullptr, 0);
    if (size == 0)
        return false;
    table.assign(size, 0);
    // The second call must return exactly that size; any other size counts as failure.
    return GetSystemFirmwareTable(RSMB_PROVIDER, 0, table.data(), size) == size;
}

std::string formatSmbiosUuid(const std::uint8_t* bytes, int smbiosVersion)
{
    // A UUID of all 0x00 or all 0xFF means it is not set.
    if (std::all_of(bytes, bytes + 16, [](std::uint8_t b) { return b == 0x00; }) ||
        std::all_of(bytes, bytes + 16, [](std::uint8_t b) { return b == 0xFF; }))
        return std::string();
    static const int kStored[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Reverses the bytes of the first three fields (4, 2 and 2 bytes) and keeps the last 8 as
    // stored.
    static const int kReversed[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // The version is major*256+minor, so 2.6 is 0x0206.
    const int* order = smbiosVersion >= 0x0206 ? kReversed : kStored;
    std::string text;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout: 32 digits and 4 dashes,
        // 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        std::snprintf(digits, sizeof(digits), "%02X", bytes[order[i]]);
        text += digits;
    }
    return text;
}

std::optional<std::string> findBaseBoardSerialNumber(const std::vector<std::uint8_t>& table)
{
    Structure board{};
    if (!findStructure(table, 2, 5, board) || board.length < 8)
        return std::nullopt;
    // Byte 7 of the baseboard structure holds its serial number's string index; 0 means it has
    // none.
    const int number = table[board.offset + 7];
    std::size_t at = 0;
    std::size_t size = 0;
    if (number == 0 || !locateString(table, board, number, at, size))
        return std::nullopt;
    return latin1ToUtf8(table.data() + at, size);
}

std::optional<std::string> findSystemUuid(const std::vector<std::uint8_t>& table)
{
    if (table.size() < kHeader)
        return std::nullopt;
    // The little-endian 32-bit length from header bytes 4 to 7.
    const std::uint32_t length = table[4] | (table[5] << 8) | (table[6] << 16) | (static_cast<std::uint32_t>(table[7]) << 24);
    Structure system{};
    // The length must exactly match the bytes after the header.
    if (table.size() - kHeader != length || !findStructure(table, 1, 4, system))
        return std::nullopt;
    // The UUID occupies bytes 8 to 23, so a structure shorter than 24 bytes cannot hold it.
    if (system.length < 24)
        return std::string();
    // The version comes from header bytes 1 (major) and 2 (minor).
    return formatSmbiosUuid(table.data() + system.offset + 8, table[1] * 256 + table[2]);
}

std::string getSmbiosString(const std::vector<std::uint8_t>& table, std::size_t offset, int number)
{
    Structure s{};
    if (number == 0)
        return "Not Specified";
    std::size_t at = 0;
    std::size_t size = 0;
    if (!structureAt(table, offset, s) || !locateString(table, s, number, at, size))
        return "BAD_INDEX";
    std::string text(reinterpret_cast<const char*>(table.data() + at), size);
    // Control bytes become '.'; bytes of 128 and above are kept as they are, not converted as
    // latin1ToUtf8 does.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = '.';
    return text;
}

} // namespace qm::sdk
