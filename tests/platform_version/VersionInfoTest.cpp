/*
 * Checks GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueA on ELF files built by
 * TestElf, whose version data is a payload of null-ended key and value strings. The fixture writes
 * each file on drive C and reads its block with the size call and then the fill call. The tests
 * then query string values and the translation table from that block. Other tests damage the ELF
 * headers, the sections or the payload, or cut a built program short, and expect each case to
 * report no version data with a set error.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>
#include <gtest/gtest.h>

#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/TestElf.h"
#include "tests/support/TestMachine.h"

namespace {

using namespace std::string_literals;
using qmtest::TestElf;

// The payload is the magic "QMVERSIONINFO1", then key and value pairs each ended by a null, then
// an empty key as the end marker. The s suffix keeps the embedded nulls in the std::string. A
// literal is split after each "\0" that a digit follows, so the digits are not read as more of an
// octal escape.
const std::string kGoodPayload = "QMVERSIONINFO1\0"
                                 "ProductName\0Fixture \xE7\x89\x88\0"
                                 "Translation\0" "040904b0 080404b0\0"
                                 "ProductVersion\0" "1.2.3\0"
                                 "\0"s;

class VersionInfoTest : public qmtest::MachineTest {
protected:
    // Writes a file on drive C and gives its Windows path.
    std::wstring place(const std::string& name, const std::string& content)
    {
        qmtest::TestMachine::writeFile(machine.driveC() + "/" + name, content);
        return L"C:\\" + standin::utf8ToUtf16(name);
    }

    // The size GetFileVersionInfoSizeW reports and the last error it leaves.
    static std::pair<DWORD, DWORD> sizeOf(const std::wstring& path)
    {
        // The error is cleared and the handle set to 7 first, so the checks see only what this
        // call wrote; the handle must come back as 0.
        SetLastError(ERROR_SUCCESS);
        DWORD handle = 7;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        EXPECT_EQ(handle, 0u);
        return {size, GetLastError()};
    }

    static std::vector<char> blockOf(const std::wstring& path)
    {
        // The size call comes first and then the fill call into a vector of that size.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
        std::vector<char> block(size);
        EXPECT_GT(size, 0u);
        EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
        return block;
    }
};

// found and length are VerQueryValueA's result and reported length; text is the value copied as a
// C string.
struct Query {
    BOOL found;
    std::string text; // string values only
    UINT length;
};

// Returns the translation table as WORDs, a language and then a code page for each entry, or an
// empty vector if the block has none. The reported length is in bytes, so it is divided by
// sizeof(WORD).
std::vector<WORD> translationsOf(const std::vector<char>& block)
{
    LPVOID buffer = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &buffer, &length))
        return {};
    std::vector<WORD> words(length / sizeof(WORD));
    std::memcpy(words.data(), buffer, words.size() * sizeof(WORD));
    return words;
}

Query queryString(const std::vector<char>& block, const char* subBlock)
{
    // buffer and length start at values the call must overwrite: on failure buffer must become
    // nullptr, and length is compared with the expected 0.
    LPVOID buffer = reinterpret_cast<LPVOID>(1);
    UINT length = 99;
    const BOOL found = VerQueryValueA(block.data(), subBlock, &buffer, &length);
    if (!found) {
        EXPECT_EQ(buffer, nullptr) << subBlock;
        return {found, "", length};
    }
    return {found, static_cast<const char*>(buffer), length};
}

TEST_F(VersionInfoTest, SoundFileGivesItsStringsAndTranslations)
{
    const std::wstring path = place("good.exe", TestElf(kGoodPayload).bytes());
    const std::vector<char> block = blockOf(path);

    // The text "040904b0 080404b0" becomes the pairs 0x0409/0x04b0 and 0x0804/0x04b0.
    EXPECT_EQ(translationsOf(block), (std::vector<WORD>{0x0409, 0x04b0, 0x0804, 0x04b0}));

    struct Case {
        const char* subBlock;
        Query expected;
    };
    // The code page part and the value name match without regard to case, and the leading
    // backslash is optional. For strings, length is in bytes and counts the null: "1.2.3" gives 6,
    // and the product name's 8 ASCII bytes and 3 UTF-8 bytes give 12. A short language code, a
    // trailing backslash, a deeper path, a bare \VarFileInfo and an empty path all fail.
    const Case cases[] = {
        {"\\StringFileInfo\\040904b0\\ProductName", {TRUE, "Fixture \xE7\x89\x88", 12}},
        {"\\StringFileInfo\\040904B0\\ProductVersion", {TRUE, "1.2.3", 6}},
        {"\\StringFileInfo\\040904b0\\productversion", {TRUE, "1.2.3", 6}},
        {"StringFileInfo\\040904b0\\ProductVersion", {TRUE, "1.2.3", 6}},
        // The strings belong to the first translation only.
        {"\\StringFileInfo\\080404b0\\ProductName", {FALSE, "", 0}},
        {"\\StringFileInfo\\040904b0\\FileDescription", {FALSE, "", 0}},
        {"\\StringFileInfo\\040904b\\ProductName", {FALSE, "", 0}},
        {"\\StringFileInfo\\040904b0\\", {FALSE, "", 0}},
        {"\\StringFileInfo\\040904b0\\ProductName\\x", {FALSE, "", 0}},
        {"\\VarFileInfo", {FALSE, "", 0}},
        {"", {FALSE, "", 0}},
    };
    for (const auto& c : cases) {
        const Query got = queryString(block, c.subBlock);
        EXPECT_EQ(got.found, c.expected.found) << c.subBlock;
        EXPECT_EQ(got.text, c.expected.text) << c.subBlock;
        EXPECT_EQ(got.length, c.expected.length) << c.subBlock;
    }
}

TEST_F(VersionInfoTest, FixedFileInformationIsNotProvided)
{
    const std::vector<char> block = blockOf(place("good.exe", TestElf(kGoodPayload).bytes()));
    LPVOID buffer = nullptr;
    UINT length = 0;
    // The root path "\", which names VS_FIXEDFILEINFO on Windows, fails with
    // ERROR_CALL_NOT_IMPLEMENTED and reports length 0.
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\", &buffer, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_EQ(length, 0u);
}

TEST_F(VersionInfoTest, DataWithoutTranslationsHasNoTranslationTable)
{
    // A payload with no Translation key still yields a block, but the block has no
    // \VarFileInfo\Translation value.
    const std::string payload = "QMVERSIONINFO1\0ProductVersion\0" "1.0\0\0"s;
    const std::vector<char> block = blockOf(place("plain.exe", TestElf(payload).bytes()));
    const Query got = queryString(block, "\\VarFileInfo\\Translation");
    EXPECT_FALSE(got.found);
    EXPECT_EQ(got.length, 0u);
}

TEST_F(VersionInfoTest, BlockMustFitTheCallersBuffer)
{
    const std::wstring path = place("good.exe", TestElf(kGoodPayload).bytes());
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    std::vector<char> block(size);
    // One byte less than the reported size is refused with ERROR_INSUFFICIENT_BUFFER; the exact
    // size then works.
    EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
}

TEST_F(VersionInfoTest, ForeignMemoryIsNoBlock)
{
    // 256 zero bytes lack the form of a block, so every query on them fails.
    const std::vector<char> zeros(256, '\0');
    EXPECT_FALSE(queryString(zeros, "\\VarFileInfo\\Translation").found);
    EXPECT_FALSE(queryString(zeros, "\\StringFileInfo\\040904b0\\ProductName").found);
}

TEST_F(VersionInfoTest, FilesWithoutVersionDataReportWhy)
{
    std::string self(4096, '\0');
    // readlink does not add a null, so the string is cut to the length it returns. The running
    // test program is an ELF file without the version section.
    self.resize(static_cast<std::size_t>(readlink("/proc/self/exe", self.data(), self.size())));
    struct Case {
        std::wstring path;
        DWORD error;
    };
    // Each kind of file has its own error. A non-ELF or empty file has no resource data, and an
    // ELF without the section has no resource type. A missing path gives ERROR_FILE_NOT_FOUND and
    // a directory gives ERROR_DIRECTORY. GetFileVersionInfoW must fail on every one of them.
    const Case cases[] = {
        {place("notes.txt", "just text\n"), ERROR_RESOURCE_DATA_NOT_FOUND},
        {place("empty.exe", ""), ERROR_RESOURCE_DATA_NOT_FOUND},
        {standin::toWindowsPath(self), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {L"C:\\missing.exe", ERROR_FILE_NOT_FOUND},
        {L"C:\\", ERROR_DIRECTORY},
    };
    for (const auto& c : cases) {
        const auto [size, error] = sizeOf(c.path);
        EXPECT_EQ(size, 0u) << standin::utf16ToUtf8(c.path);
        EXPECT_EQ(error, c.error) << standin::utf16ToUtf8(c.path);
        std::vector<char> block(64);
        EXPECT_FALSE(GetFileVersionInfoW(c.path.c_str(), 0, 64, block.data()));
    }
}

TEST_F(VersionInfoTest, DamagedFilesHaveNoVersionInformation)
{
    // fileSize is the length of the undamaged file; the lambdas that capture it by reference use
    // it to place offsets and sizes exactly at that end.
    const std::uint64_t fileSize = TestElf(kGoodPayload).bytes().size();
    // Each case changes one thing in the ELF header, a section header or the payload, including
    // offsets and sizes picked to wrap a 64-bit sum. Every case must report size 0 with
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    const std::pair<const char*, TestElf> cases[] = {
        {"32-bit class", TestElf(kGoodPayload, [](TestElf& e) { e.header.e_ident[EI_CLASS] = ELFCLASS32; })},
        {"big endian", TestElf(kGoodPayload, [](TestElf& e) { e.header.e_ident[EI_DATA] = ELFDATA2MSB; })},
        {"bad magic", TestElf(kGoodPayload, [](TestElf& e) { e.header.e_ident[1] = 'X'; })},
        {"table beyond the end", TestElf(kGoodPayload, [&](TestElf& e) { e.header.e_shoff = fileSize; })},
        {"table offset wraps", TestElf(kGoodPayload, [](TestElf& e) { e.header.e_shoff = ~std::uint64_t{0} - 8; })},
        {"no table", TestElf(kGoodPayload, [](TestElf& e) { e.header.e_shoff = 0; })},
        {"too many sections", TestElf(kGoodPayload, [](TestElf& e) { e.header.e_shnum = 0xffff; })},
        {"short entries", TestElf(kGoodPayload, [](TestElf& e) { e.header.e_shentsize = 16; })},
        {"name table index out of range", TestElf(kGoodPayload, [](TestElf& e) { e.header.e_shstrndx = 3; })},
        {"section beyond the end", TestElf(kGoodPayload, [&](TestElf& e) { e.sections[1].sh_offset = fileSize; })},
        {"section size wraps", TestElf(kGoodPayload, [](TestElf& e) { e.sections[1].sh_size = ~std::uint64_t{0} - 16; })},
        {"section without bytes", TestElf(kGoodPayload, [](TestElf& e) { e.sections[1].sh_type = SHT_NOBITS; })},
        {"name table beyond the end", TestElf(kGoodPayload, [&](TestElf& e) { e.sections[2].sh_size = fileSize; })},
        {"payload bad magic", TestElf("XMVERSIONINFO1\0\0"s)},
        {"payload without end marker", TestElf("QMVERSIONINFO1\0ProductName\0abc\0"s)},
        {"payload value unterminated", TestElf("QMVERSIONINFO1\0ProductName\0abc"s)},
        {"payload bad translation", TestElf("QMVERSIONINFO1\0Translation\0" "040904b\0\0"s)},
        {"payload empty", TestElf(""s)},
    };
    for (const auto& [what, elf] : cases) {
        const auto [size, error] = sizeOf(place("damaged.exe", elf.bytes()));
        EXPECT_EQ(size, 0u) << what;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND)) << what;
    }
}

TEST_F(VersionInfoTest, NameTableThatRunsOffItsEndFindsNothing)
{
    // The name table has lost its final null, so its last name is not a complete string and no
    // section is found. e_shoff is set again from tableOffset() because the names changed size.
    // The error is then ERROR_RESOURCE_TYPE_NOT_FOUND, as for an ELF without the section.
    TestElf elf(kGoodPayload, [](TestElf& e) {
        e.names = "\0.qm_version"s; // no null after the last name
        e.sections[2].sh_size = e.names.size();
        e.header.e_shoff = e.tableOffset();
    });
    const auto [size, error] = sizeOf(place("names.exe", elf.bytes()));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST_F(VersionInfoTest, CutProgramFilesHaveNoVersionInformation)
{
    const std::string program = qmtest::TestMachine::readFile(QM_FIXTURE_ESCAPED);
    ASSERT_GT(program.size(), 1000u);
    // The cuts fall at nothing, inside the ELF magic, one byte short of and exactly at the 64-byte
    // ELF64 header, at half the file and one byte short of its end.
    for (std::size_t length : {std::size_t{0}, std::size_t{4}, std::size_t{63}, std::size_t{64},
                               program.size() / 2, program.size() - 1}) {
        const auto [size, error] = sizeOf(place("cut.exe", program.substr(0, length)));
        EXPECT_EQ(size, 0u) << length;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND)) << length;
    }
}

TEST_F(VersionInfoTest, BuildWrittenVersionDataSurvivesQuotingAndEscapes)
{
    // The program at QM_FIXTURE_ESCAPED carries strings with quotes, backslashes, markup-like text
    // and UTF-8 bytes, and each must come back unchanged. "?\?=" is written with an escape so it
    // is not read as a trigraph.
    const std::vector<char> block = blockOf(standin::toWindowsPath(QM_FIXTURE_ESCAPED));
    EXPECT_EQ(queryString(block, "\\StringFileInfo\\040904b0\\FileDescription").text,
              "Tool \"quoted\" C:\\dir\\ ?\?= \xE7\x89\x88\xE6\x9C\xAC");
    EXPECT_EQ(queryString(block, "\\StringFileInfo\\040904b0\\ProductName").text, "Name & <tag> /* not a comment */");
    EXPECT_EQ(queryString(block, "\\StringFileInfo\\040904b0\\FileVersion").text, "7.6.5.4");
    // ProductVersion is not among that program's strings, so the query fails.
    EXPECT_FALSE(queryString(block, "\\StringFileInfo\\040904b0\\ProductVersion").found);
    EXPECT_EQ(translationsOf(block), (std::vector<WORD>{0x0409, 0x04b0, 0x0804, 0x04b0}));
}

} // namespace
