// Drive letters and volumes for the mount exports.
#pragma once

#include <string>

namespace qm::sdk {

// The first letter from D to Z that no drive holds, or empty text.
std::string findFreeDriveLetter();
// Whether the volume at the root ("X:\") has the file system NTFS or FAT32.
bool isSupportedFileSystemVolume(const std::wstring& root);
// The first letter of the fixed NTFS/FAT32 volume with the most free bytes (the stored mount
// letter's volume left out), or empty text; false when the volumes cannot be listed.
bool largestFixedVolume(const std::wstring& storedLetter, std::wstring& letter);

} // namespace qm::sdk
