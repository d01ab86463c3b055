// The firmware's SMBIOS table: the baseboard serial number and the system UUID. Every walk
// stays inside the table: a structure whose length is below 4 or runs past the end stops it,
// and a string must end inside the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::sdk {

// The raw table as the system gives it (8-byte header, then the structures); false when the
// system offers none or reading it fails.
bool readSmbiosTable(std::vector<std::uint8_t>& table);

// The 36-character text of the 16 UUID bytes; SMBIOS 2.6 (0x0206) and later store the first
// three fields little-endian. Empty text for an unset UUID (all 0x00 or all 0xFF).
std::string formatSmbiosUuid(const std::uint8_t* bytes, int smbiosVersion);

// The serial number of the first baseboard structure (type 2), bytes taken as characters and
// written as UTF-8; nothing when there is no board, no number, or the string is not in the table.
std::optional<std::string> findBaseBoardSerialNumber(const std::vector<std::uint8_t>& table);
// The UUID text of the first system structure (type 1); nothing when the header's length does
// not match the table or there is no such structure. A structure too short to hold a UUID
// gives empty text, as an unset one does.
std::optional<std::string> findSystemUuid(const std::vector<std::uint8_t>& table);

// String `number` of the structure at `offset` (offsets into the whole table): "Not Specified"
// for 0, "BAD_INDEX" when the set ends (or the table does) before it; control bytes become '.'.
std::string getSmbiosString(const std::vector<std::uint8_t>& table, std::size_t offset, int number);

} // namespace qm::sdk
