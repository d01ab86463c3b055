// Small ELF files for the stand-in's version data: a file with a version section of any
// payload, and a library fixture of any ProductVersion.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <elf.h>

namespace qmtest {

// A minimal ELF64 file: the null section, the version section and the section-name table.
// The fields may be changed before bytes() lays the file out.
struct TestElf {
    Elf64_Ehdr header{};
    Elf64_Shdr sections[3]{};
    std::string payload;
    std::string names = std::string("\0.qm_version\0.shstrtab\0", 23);

    explicit TestElf(std::string versionPayload, const std::function<void(TestElf&)>& damage = nullptr)
        : payload(std::move(versionPayload))
    {
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_EXEC;
        header.e_machine = EM_X86_64;
        header.e_version = EV_CURRENT;
        header.e_ehsize = sizeof(Elf64_Ehdr);
        header.e_shentsize = sizeof(Elf64_Shdr);
        header.e_shnum = 3;
        header.e_shstrndx = 2;
        header.e_shoff = tableOffset();
        sections[1] = {1, SHT_PROGBITS, SHF_ALLOC, 0, payloadOffset(), payload.size(), 0, 0, 1, 0};
        sections[2] = {13, SHT_STRTAB, 0, 0, namesOffset(), names.size(), 0, 0, 1, 0};
        if (damage)
            damage(*this);
    }

    static std::uint64_t payloadOffset() { return sizeof(Elf64_Ehdr); }
    std::uint64_t namesOffset() const { return payloadOffset() + payload.size(); }
    std::uint64_t tableOffset() const { return (namesOffset() + names.size() + 7) & ~std::uint64_t{7}; }

    std::string bytes() const
    {
        std::string file(tableOffset() + sizeof sections, '\0');
        std::memcpy(file.data(), &header, sizeof header);
        file.replace(payloadOffset(), payload.size(), payload);
        file.replace(namesOffset(), names.size(), names);
        std::memcpy(file.data() + tableOffset(), sections, sizeof sections);
        return file;
    }
};

// The bytes of a library whose version data gives the ProductVersion (English, Unicode).
std::string versionedLibrary(const std::string& productVersion);

} // namespace qmtest
