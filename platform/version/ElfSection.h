// Reads one named section of an ELF64 file. Every offset and size of the file is checked
// against the file, so a short or corrupt file only reads as "not an ELF file".
#pragma once

#include <string>

namespace standin {

enum class ElfSectionResult {
    Found,
    NoSuchSection, // a sound ELF64 file without that section
    NotElf,        // not an ELF64 file, or its headers are cut short or inconsistent
    CannotOpen,    // the file cannot be read; errno tells why
};

// The section's bytes in `contents` when Found. Sections larger than `maxSize` count as corrupt.
ElfSectionResult readElfSection(const std::string& linuxPath, const std::string& sectionName,
                                std::string& contents, std::size_t maxSize = 1 << 20);

} // namespace standin
