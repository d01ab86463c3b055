/*
 * Tests machine identity exports: a GUID-shaped MAC text, the unique device id, the computer name,
 * a process id looked up by executable file name, and known user folders. newText frees answers
 * with delete[], and processId goes through library_.call. NamedProcess forks a copy of sleep
 * under a fixed file name, waits until /proc shows that name, and kills and reaps the child in its
 * destructor.
 */
#include <csignal>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestMachine.h"

namespace {

class MachineIds : public qmtest::MachineTest {
protected:
    // Calls an export that takes no argument and copies its answer. The answer is freed with
    // delete[], unlike dupResult in the file checks, which uses std::free. A null answer becomes
    // "<null>".
    std::string newText(const char* name) const
    {
        char* text = library_.function<char*()>(name)();
        const std::string result = text != nullptr ? text : "<null>";
        delete[] text;
        return result;
    }
    // The tests below expect 0 when no process matches.
    int processId(const char* name) const { return library_.call("getProcessIdByName", name); }

    qmtest::LumbraLibrary library_;
};

// A program running under the file name "Corvane.exe" (a copy of sleep), ended by the destructor.
class NamedProcess {
public:
    explicit NamedProcess(const std::string& folder)
    {
        // The copy makes /proc/<pid>/exe end in Corvane.exe. The child runs sleep 30. If exec
        // fails, _exit(127) keeps the child from carrying on with the test's code.
        const std::string path = folder + "/Corvane.exe";
        std::filesystem::copy_file("/bin/sleep", path);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(path.c_str(), "Corvane.exe", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Polls at most 200 times 10 ms, about 2 s, until the exe link names the copy. Before exec
        // the link still points at the test binary. On timeout the loop simply ends.
        for (int i = 0; i < 200 && std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe").filename() != "Corvane.exe"; ++i)
            ::usleep(10000);
    }
    // SIGKILL followed by waitpid reaps the child, so no zombie is left behind.
    ~NamedProcess()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

} // namespace

TEST_F(MachineIds, MacAddressIsANewGuidEachTime)
{
    const std::string first = newText("getMacAddress");
    const std::string second = newText("getMacAddress");
    for (const std::string& text : {first, second}) {
        // 38 characters are 32 hex digits, 4 hyphens and 2 braces. No a to f means any hex letters
        // are upper case.
        ASSERT_EQ(text.size(), 38u) << text;
        EXPECT_EQ(text.front(), '{');
        EXPECT_EQ(text.back(), '}');
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
    }
    EXPECT_NE(first, second);
    // The unique device id export answers null.
    EXPECT_EQ(newText("getUniqueDevID"), "<null>");
    const std::string computer = newText("getComputerName");
    EXPECT_FALSE(computer.empty());
    // 15 characters is the limit for a NetBIOS computer name.
    EXPECT_LE(computer.size(), 15u);
}

TEST_F(MachineIds, ProcessIdByExactFileName)
{
    NamedProcess corvane(machine.root());
    EXPECT_EQ(processId("Corvane.exe"), corvane.pid());
    // Only an exact match counts: a different letter case, a missing extension, empty text and
    // null all give 0.
    EXPECT_EQ(processId("corvane.exe"), 0); // letter case counts
    EXPECT_EQ(processId("Corvane"), 0);
    EXPECT_EQ(processId(""), 0);
    EXPECT_EQ(processId(nullptr), 0);
    EXPECT_EQ(processId("Explorer.EXE"), 0);
}

TEST_F(MachineIds, UserFoldersOrEmptyText)
{
    struct Case {
        const char* name;
        const char* below; // the folder's name in the profile
    };
    const Case cases[] = {
        {"getSystemDesktopPath", "\\Desktop"},
        {"getSystemDocumentsPath", "\\Documents"},
        {"getSystemDownloadsPath", "\\Downloads"},
    };
    for (const Case& c : cases) {
        const std::string path = newText(c.name);
        // rfind(prefix, 0) == 0 checks the start of the path, and the substr compares its tail
        // with the folder name.
        EXPECT_EQ(path.rfind("C:\\Users\\", 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - std::string(c.below).size()), c.below) << path;
    }
    // Once known-folder lookups fail, each export answers empty text rather than null.
    standin::setMachineFact("knownFolderFails", true);
    for (const Case& c : cases)
        EXPECT_EQ(newText(c.name), "") << c.name;
}
