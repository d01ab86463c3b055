/*
 * Opens a file, checks that it is a little-endian ELF64 image, reads its section-header table and
 * its table of section names, then returns the bytes of the first section whose name matches.
 * ElfFile owns the descriptor and records the file size once in open(), so open() must run before
 * any read. Every later read is bounded by that size, so offsets taken from the headers cannot
 * reach past the end. Only the open and stat step reports CannotOpen, with errno left set; each
 * later failure maps to NotElf.
 */
#include "platform/version/ElfSection.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

// The string table of section names may be much larger than the sections we look for.
constexpr std::uint64_t kMaxNameTableSize = 16u << 20;

class ElfFile {
public:
    // The descriptor is opened here; a failure leaves fd_ negative, with errno from ::open, for
    // open() to report.
    explicit ElfFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ElfFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    // Opens and measures the file; errno is set when this fails.
    bool open()
    {
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0)
            return false;
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return false;
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    bool holds(std::uint64_t offset, std::uint64_t count) const
    {
        // Written as count <= size_ - offset so the check cannot overflow; in a 100-byte file,
        // offset 100 with count 0 holds, and offset 96 with count 8 does not.
        return offset <= size_ && count <= size_ - offset;
    }

    // Reads exactly `count` bytes at `offset`, which must lie inside the file.
    bool read(std::uint64_t offset, void* out, std::uint64_t count) const
    {
        if (!holds(offset, count))
            return false;
        auto* target = static_cast<char*>(out);
        while (count > 0) {
            // pread may return fewer bytes than asked, so the loop keeps reading; a return of 0
            // means the file ended before count bytes.
            const ssize_t got = ::pread(fd_, target, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            target += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::uint64_t>(got);
        }
        return true;
    }

    bool readSection(const Elf64_Shdr& header, std::string& out, std::uint64_t maxSize) const
    {
        // SHT_NOBITS sections occupy no bytes in the file, so their offset and size describe no
        // data to read.
        if (header.sh_type == SHT_NOBITS || header.sh_size > maxSize)
            return false;
        out.assign(header.sh_size, '\0');
        return read(header.sh_offset, out.data(), header.sh_size);
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

bool isElf64(const Elf64_Ehdr& header)
{
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
           header.e_ident[EI_DATA] == ELFDATA2LSB;
}

// The section headers, when the table lies inside the file and is self-consistent.
bool readSectionHeaders(const ElfFile& file, const Elf64_Ehdr& header, std::vector<Elf64_Shdr>& sections)
{
    // Rejects an absent table, counts at or above SHN_LORESERVE, entries smaller than Elf64_Shdr,
    // and a name-table index outside the table.
    if (header.e_shoff == 0 || header.e_shnum == 0 || header.e_shnum >= SHN_LORESERVE ||
        header.e_shentsize < sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return false;
    // Both factors are 16-bit, so the product cannot overflow 64 bits.
    const std::uint64_t tableSize = std::uint64_t{header.e_shnum} * header.e_shentsize;
    if (!file.holds(header.e_shoff, tableSize))
        return false;
    sections.resize(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // Entries are e_shentsize apart, which may exceed sizeof(Elf64_Shdr); only the leading
        // part of each entry is read.
        if (!file.read(header.e_shoff + i * header.e_shentsize, &sections[i], sizeof(Elf64_Shdr)))
            return false;
    }
    return true;
}

bool nameIs(const std::string& names, std::uint32_t offset, const std::string& wanted)
{
    if (offset >= names.size())
        return false;
    const char* start = names.data() + offset;
    const std::size_t length = strnlen(start, names.size() - offset);
    // Requiring offset + length < size demands a null inside the table, so a name running to the
    // table's end never matches; the compare then needs an exact match.
    return offset + length < names.size() && wanted.compare(0, std::string::npos, start, length) == 0;
}

} // namespace

ElfSectionResult readElfSection(const std::string& linuxPath, const std::string& sectionName,
                                std::string& contents, std::size_t maxSize)
{
    ElfFile file(linuxPath);
    if (!file.open())
        return ElfSectionResult::CannotOpen;
    Elf64_Ehdr header{};
    std::vector<Elf64_Shdr> sections;
    if (!file.read(0, &header, sizeof header) || !isElf64(header) || !readSectionHeaders(file, header, sections))
        return ElfSectionResult::NotElf;
    std::string names;
    // The name table gets its own, larger limit rather than the caller's maxSize.
    if (!file.readSection(sections[header.e_shstrndx], names, kMaxNameTableSize))
        return ElfSectionResult::NotElf;
    for (const auto& section : sections) {
        if (!nameIs(names, section.sh_name, sectionName))
            continue;
        // Only the first section with the name is tried; if it is oversized or cut short, the
        // whole file counts as NotElf.
        return file.readSection(section, contents, maxSize) ? ElfSectionResult::Found : ElfSectionResult::NotElf;
    }
    return ElfSectionResult::NoSuchSection;
}

} // namespace standin
