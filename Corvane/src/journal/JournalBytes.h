// Reading the byte layouts the volume answers with: the records of a journal read and the
// file-name attributes of a file record. Every length and offset is checked against the
// buffer; malformed data ends the reading, it never reads outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Corvane/src/journal/UsnRecordInfo.h"

namespace qm {

// Calls visit for each record of a read answer (after its 8-byte next-USN header) until visit
// returns false or a record length is below the record header, runs past the buffer or is 0.
// Names longer than 261 units are cut. False when visit stopped the walk.
bool forEachUsnRecord(const unsigned char* buffer, std::size_t size,
                      const std::function<bool(const UsnRecordInfo&)>& visit);

struct FileNameAttribute {
    std::uint64_t parentRef = 0;
    std::u16string name;
};

struct FileRecordFacts {
    std::uint16_t flags = 0; // bit 0: in use
    std::vector<FileNameAttribute> names;
};

// Parses an FSCTL_GET_NTFS_FILE_RECORD answer of `size` bytes. False for a short answer or one
// that carries another reference than the one asked for. The attribute walk ends at the end
// marker, at a length of 0 or at an attribute that does not fit the record.
bool parseFileRecord(const unsigned char* output, std::size_t size, std::uint64_t ref, FileRecordFacts& facts);

} // namespace qm
