/*
 * Builds a version payload of null-terminated keys and values and lays it out as the version
 * section of a shared-object ELF file.
 */
#include "tests/support/TestElf.h"

namespace qmtest {

std::string versionedLibrary(const std::string& productVersion)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded nulls that a plain C string would cut off.
    const std::string payload = "QMVERSIONINFO1\0"s + "Translation\0"s + "040904b0\0"s + "FileDescription\0Fixture\0"s +
                                "ProductName\0Fixture\0"s + "ProductVersion\0"s +
                                productVersion + "\0\0"s;
    TestElf elf(payload);
    elf.header.e_type = ET_DYN;
    return elf.bytes();
}

} // namespace qmtest
