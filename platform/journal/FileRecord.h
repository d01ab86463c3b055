// The file record segment of one item, in the on-disk layout the volume's FSCTL_GET_NTFS_FILE_RECORD
// answer carries: header, a standard-information attribute, a file-name attribute (parent
// reference and name), end marker.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/journal/JournalStore.h"

namespace standin {

inline constexpr DWORD kBytesPerFileRecordSegment = 1024;

// The record of `ref`, kBytesPerFileRecordSegment bytes long.
std::vector<unsigned char> buildFileRecord(std::uint64_t ref, const FileTableEntry& entry, std::int64_t fileTime);

} // namespace standin
