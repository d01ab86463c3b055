// Other programs' reads and writes of dehydrated placeholders, held by the machine's filter
// until the provider (in this test process) has hydrated the whole file.
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/machine/MachineRoot.h"
#include "tests/platform_filter/FilterTestSupport.h"

using namespace filtertest;

namespace {

class HydrationOnAccess : public FilterTest {};

// What a reader prints: the hex SHA-256 of the file's bytes as it saw them.
struct Reader {
    const char* name;
    const char* command;  // %P: the placeholder, %C: a copy outside the root
};

const Reader kReaders[] = {
    {"cat", "cat %P | sha256sum"},
    {"cp", "cp %P %C && sha256sum < %C && rm -f %C"},
    {"python", "python3 -c \"import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],\\\"rb\\\").read()).hexdigest())\" %P"},
};

const char* kMmapReader =
    "python3 -c \"import hashlib,mmap,sys; f=open(sys.argv[1],\\\"rb\\\"); "
    "print(hashlib.sha256(mmap.mmap(f.fileno(),0,access=mmap.ACCESS_READ)[:]).hexdigest())\" %P";

std::string fill(std::string command, const std::string& path, const std::string& copy)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"%P", path}, {"%C", copy}}) {
        for (auto at = command.find(key); at != std::string::npos; at = command.find(key))
            command.replace(at, key.size(), value);
    }
    return command;
}

std::string hashFrom(const std::string& output)
{
    return output.substr(0, output.find_first_of(" \n"));
}

TEST_F(HydrationOnAccess, EveryProgramReadsTheProvidersBytesAndTheFileIsHydrated)
{
    const size_t sizes[] = {0, 1, 4096, 5u << 20, 300u << 20};
    const std::string copy = machine.root() + "/copy";
    for (const size_t size : sizes) {
        const std::string content = cftest::pattern(size);
        const std::string expected = sha256(content);
        const std::string path = placeholder("file-" + std::to_string(size), content);
        for (const Reader& reader : kReaders) {
            SCOPED_TRACE(std::string(reader.name) + " of " + std::to_string(size) + " bytes");
            ASSERT_TRUE(dehydrated(path));
            std::string output;
            EXPECT_EQ(run(fill(reader.command, path, copy), output), 0) << output;
            EXPECT_EQ(hashFrom(output), expected);
            EXPECT_FALSE(dehydrated(path));
            ASSERT_EQ(dehydrate(rootPath() + L"\\file-" + std::to_wstring(size)), S_OK);
        }
    }
}

// Placeholders made in one call are marked together before they get their names: every one of
// them, on both sides of the batches the marks are sent in, is held for its hydration, and an
// entry that fails keeps its own result without stopping the others.
TEST_F(HydrationOnAccess, EveryPlaceholderOfOneLargeCallIsHeldForItsHydration)
{
    const int files = 150;
    std::vector<std::wstring> names;
    std::vector<std::string> contents;
    std::vector<LONGLONG> ids;
    for (int i = 0; i < files; ++i) {
        names.push_back(L"many-" + std::to_wstring(i));
        contents.push_back(cftest::pattern(static_cast<size_t>(5000 + i)));
        ids.push_back(1000 + i);
    }
    names[70] = L"bad:name";
    std::vector<CF_PLACEHOLDER_CREATE_INFO> entries(static_cast<size_t>(files));
    for (int i = 0; i < files; ++i) {
        const size_t at = static_cast<size_t>(i);
        cftest::Provider::instance().note(
            [&] { cftest::Provider::instance().contents[(rootPath() + L"\\" + names[at]).substr(2)] = contents[at]; });
        entries[at].RelativeFileName = names[at].c_str();
        entries[at].FsMetadata.FileSize.QuadPart = static_cast<LONGLONG>(contents[at].size());
        entries[at].FsMetadata.BasicInfo.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        entries[at].FileIdentity = &ids[at];
        entries[at].FileIdentityLength = 8;
        entries[at].Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
    }
    DWORD processed = 0;
    EXPECT_EQ(CfCreatePlaceholders(rootPath().c_str(), entries.data(), files, CF_CREATE_FLAG_NONE, &processed),
              HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
    EXPECT_EQ(processed, static_cast<DWORD>(files));
    for (int i : {0, 1, 62, 63, 64, 65, 69, 71, 127, 128, 129, files - 1}) {
        SCOPED_TRACE(i);
        const size_t at = static_cast<size_t>(i);
        ASSERT_EQ(entries[at].Result, S_OK);
        const std::string path = rootLinux() + "/many-" + std::to_string(i);
        ASSERT_TRUE(dehydrated(path));
        std::string output;
        EXPECT_EQ(run("cat " + path + " | sha256sum", output), 0) << output;
        EXPECT_EQ(hashFrom(output), sha256(contents[at]));
        EXPECT_FALSE(dehydrated(path));
    }
    EXPECT_EQ(entries[70].Result, HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
}

TEST_F(HydrationOnAccess, AMappedReadSeesTheWholeFile)
{
    // The kernel asks once, for the whole mapping, inside mmap; page faults later ask nothing,
    // so the filter lets the mapping through only once every byte is present.
    const std::string content = cftest::pattern((5u << 20) + 123);
    const std::string path = placeholder("mapped", content);
    std::string output;
    EXPECT_EQ(run(fill(kMmapReader, path, ""), output), 0) << output;
    EXPECT_EQ(hashFrom(output), sha256(content));
}

// The programs of the emulated machine pass by the stand-in's library file they map; a program
// that maps some other file of the same name is held like any other and reads the bytes.
TEST_F(HydrationOnAccess, AFileNamedLikeTheStandInsLibraryLetsNoProgramPass)
{
    const std::string content = cftest::pattern(9000);
    const std::string path = placeholder("named", content);
    const std::string lookalike = machine.root() + "/libqmstandin.so";
    qmtest::TestMachine::writeFile(lookalike, std::string(4096, 'x'));
    const std::string reader =
        "python3 -c \"import hashlib,mmap,sys; g=open(sys.argv[2],\\\"rb\\\"); "
        "m=mmap.mmap(g.fileno(),0,access=mmap.ACCESS_READ); "
        "print(hashlib.sha256(open(sys.argv[1],\\\"rb\\\").read()).hexdigest())\" %P %C";
    std::string output;
    EXPECT_EQ(run(fill(reader, path, lookalike), output), 0) << output;
    EXPECT_EQ(hashFrom(output), sha256(content));
    EXPECT_FALSE(dehydrated(path));
}

TEST_F(HydrationOnAccess, TwoReadersAtOnceShareOneTransfer)
{
    auto& provider = cftest::Provider::instance();
    provider.note([&] {
        provider.answer = cftest::Answer::Slow;
        provider.slowGapMs = 20;
    });
    const std::string content = cftest::pattern(64 * 1024);
    const std::string path = placeholder("shared", content);
    const std::string outputs[] = {machine.root() + "/one", machine.root() + "/two"};
    Command first("cat " + path + " > " + outputs[0]);
    Command second("cat " + path + " > " + outputs[1]);
    EXPECT_EQ(first.wait(60000), 0);
    EXPECT_EQ(second.wait(60000), 0);
    for (const auto& output : outputs)
        EXPECT_EQ(sha256(qmtest::TestMachine::readFile(output)), sha256(content));
    provider.note([&] { EXPECT_EQ(provider.fetches, 1); });
}

TEST_F(HydrationOnAccess, AWriteHydratesFirstAndKeepsTheRestOfTheFile)
{
    std::string content = cftest::pattern(3 * 4096 + 17);
    const std::string path = placeholder("written", content);
    std::string output;
    EXPECT_EQ(run("printf XYZ | dd of=" + path + " bs=1 seek=5000 conv=notrunc status=none", output), 0) << output;
    content.replace(5000, 3, "XYZ");
    EXPECT_EQ(sha256(qmtest::TestMachine::readFile(path)), sha256(content));
    EXPECT_FALSE(dehydrated(path));
}

} // namespace
