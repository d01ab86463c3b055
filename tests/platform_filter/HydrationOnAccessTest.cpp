// Other programs' reads and writes of dehydrated placeholders, held by the machine's filter
// until the provider (in this test process) has hydrated the whole file.
#include <chrono>
#include <csignal>
#include <thread>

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
