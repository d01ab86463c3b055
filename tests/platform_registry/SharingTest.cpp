// The registry as the processes of one machine share it, and its tool.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/registry/RegistryText.h"
#include "platform/win32.h"
#include "tests/platform_registry/RegistryTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

using namespace regtest;

namespace {

// Runs the tool with the arguments (quoted for the shell); returns its exit code and output.
int runTool(const std::string& arguments, std::string* output = nullptr)
{
    std::string text;
    // Appending 2>&1 merges the tool's error messages into the output, so the steps below can
    // compare error text.
    const int code = qmtest::runCommand(qmtest::toolPath("regtool") + " " + arguments + " 2>&1", text);
    if (output)
        *output = text;
    return code;
}

class RegistrySharing : public qmtest::MachineTest {};

TEST_F(RegistrySharing, ProcessesWritingAtOnceLoseNothing)
{
    constexpr int kProcesses = 3;
    constexpr int kValuesEach = 25;
    pid_t children[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        // Each child is a separate process with its own connection to the store, so this tests
        // writing across processes rather than threads.
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            int failures = 0;
            for (int i = 0; i < kValuesEach; ++i) {
                // Every process also creates the same chain of keys.
                const std::wstring name = L"p" + std::to_wstring(p) + L"v" + std::to_wstring(i);
                // Every child creates the same three-level chain at once; the final subkey check
                // shows this leaves exactly one Deep.
                failures += setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared\\Deep\\Key", name, name) != ERROR_SUCCESS;
            }
            // _exit skips the exit handlers and destructors copied from the parent test process,
            // and the exit status reduces the child's failures to pass or fail.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = createKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared\\Deep\\Key", KEY_READ);
    // 3 processes times 25 values is 75 names, each unique by its p and v numbers, so any lost
    // write lowers the count.
    EXPECT_EQ(valueNames(key).size(), static_cast<size_t>(kProcesses * kValuesEach));
    RegCloseKey(key);
    EXPECT_EQ(subkeys(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared"), std::vector<std::wstring>{L"Deep"});
}

TEST_F(RegistrySharing, ThreadsWritingAtOnceLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kValuesEach = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // The threads share one process, and setText opens and closes its own handle for each
        // write, so this covers concurrent use of the store within a process.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kValuesEach; ++i) {
                const std::wstring name = L"t" + std::to_wstring(t) + L"v" + std::to_wstring(i);
                if (setText(HKEY_CURRENT_USER, L"Software\\Threads", name, name) != ERROR_SUCCESS)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Threads", KEY_READ);
    // 4 threads times 25 values is 100 distinct names.
    EXPECT_EQ(valueNames(key).size(), static_cast<size_t>(kThreads * kValuesEach));
    RegCloseKey(key);
}

TEST_F(RegistrySharing, DumpShowsKeysAndValuesInAStableForm)
{
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory", L"Path", L"C:\\App \"x\""), ERROR_SUCCESS);
    // An empty value name writes the default value, which the dump shows as @.
    ASSERT_EQ(setRaw(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory", L"", REG_DWORD, std::string("\x2a\0\0\0", 4)),
              ERROR_SUCCESS);
    // Text without a terminating null is not shown as a quoted string; the dump falls back to hex
    // bytes.
    ASSERT_EQ(setRaw(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory", L"Raw", REG_SZ, utf16Bytes(L"ab", false)),
              ERROR_SUCCESS);
    ASSERT_EQ(setRaw(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory\\Sub", L"Q", REG_QWORD,
                     std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8)),
              ERROR_SUCCESS);
    ASSERT_EQ(setRaw(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory\\Empty", L"B", REG_BINARY, std::string()), ERROR_SUCCESS);

    // Each key path is on its own line with its values indented beneath: the default value first
    // as @, other names quoted with backslashes and quotes escaped, subkeys sorted after their
    // parent, an empty binary value as bare hex:, and the qword in unsigned decimal.
    const std::string expected = "HKLM\\SOFTWARE\\Halvory\n"
                                 "  @ REG_DWORD 42\n"
                                 "  \"Path\" REG_SZ \"C:\\\\App \\\"x\\\"\"\n"
                                 "  \"Raw\" REG_SZ hex:61,00,62,00\n"
                                 "HKLM\\SOFTWARE\\Halvory\\Empty\n"
                                 "  \"B\" REG_BINARY hex:\n"
                                 "HKLM\\SOFTWARE\\Halvory\\Sub\n"
                                 "  \"Q\" REG_QWORD 18446744073709551615\n";
    // The in-process dump and the separate tool must give byte-identical text.
    EXPECT_EQ(standin::dumpRegistry(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory"), expected);
    std::string output;
    EXPECT_EQ(runTool("dump 'HKLM\\SOFTWARE\\Halvory'", &output), 0);
    EXPECT_EQ(output, expected);
}

TEST_F(RegistrySharing, ToolSeedsReadsAndDeletes)
{
    struct Step {
        std::string arguments;
        int exitCode;
        std::string output;
    } steps[] = {
        {"set 'HKCU\\Software\\Halvory' OmbrixTimeStamp REG_SZ 133000000000000000", 0, ""},
        {"set 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvory' Flags REG_DWORD 0x262", 0, ""},
        {"set 'HKLM\\SOFTWARE\\Halvory' Blob REG_BINARY hex:00,01,ff", 0, ""},
        {"set 'HKLM\\SOFTWARE\\Halvory' Bad REG_DWORD nine", 2, ""},
        {"get 'hklm\\software\\halvory' flags", 0, "REG_DWORD 610\n"},
        {"get 'HKLM\\SOFTWARE\\Halvory' Blob", 0, "REG_BINARY hex:00,01,ff\n"},
        {"delete 'HKLM\\SOFTWARE\\Halvory' Blob", 0, ""},
        {"get 'HKLM\\SOFTWARE\\Halvory' Blob", 1, "regtool: reading the value failed with error 2\n"},
        {"create 'HKCR\\CLSID\\{X}'", 0, ""},
        {"deny 'HKCR\\CLSID\\{X}'", 0, ""},
        {"dump 'HKCR\\CLSID'", 0, "HKCR\\CLSID\nHKCR\\CLSID\\{X}\n  (not readable)\n"},
        {"delete 'HKLM\\SOFTWARE\\Classes\\CLSID'", 1, "regtool: deleting the key failed with error 5\n"},
        {"allow 'HKCR\\CLSID\\{X}'", 0, ""},
        {"delete 'HKLM\\SOFTWARE\\Classes\\CLSID'", 0, ""},
        {"bogus", 2, ""},
    };
    // The steps run in order and depend on each other: the CLSID key is created, made unreadable,
    // refused deletion with error 5 while denied, then allowed and deleted. Exit code 2 marks a
    // rejected command line or value, whose output is not compared; 1 marks a failed registry call
    // with its error code; the flags value given in hex reads back in decimal.
    for (const Step& step : steps) {
        std::string output;
        EXPECT_EQ(runTool(step.arguments, &output), step.exitCode) << step.arguments;
        if (step.exitCode != 2) {
            EXPECT_EQ(output, step.output) << step.arguments;
        }
    }
    // What the tool wrote, this process reads.
    const RawValue read = readRawValue(HKEY_CURRENT_USER, L"Software\\Halvory", L"OmbrixTimeStamp");
    EXPECT_EQ(read.type, REG_SZ);
    EXPECT_EQ(read.data, utf16Bytes(L"133000000000000000"));
    // The key created through HKCR lived under the machine's Classes, so deleting that tree
    // removed it from HKCR too.
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"CLSID"));
}

} // namespace

// A second process keeps its connection to the registry file open until it is killed.
class RegistryHolder {
public:
    RegistryHolder()
    {
        // The pipe lets the parent wait until the child has really opened the store.
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // Writing one value makes the child open the registry store before it answers.
            const bool ok = setText(HKEY_CURRENT_USER, L"Software\\Holder", L"v", L"x") == ERROR_SUCCESS;
            const char answer = ok ? '1' : '0';
            (void)!write(ready[1], &answer, 1);
            // The child then sleeps until killed, keeping its connection open.
            for (;;)
                pause();
        }
        // The parent closes its write end so that, if the child dies without answering, read sees
        // end of file instead of blocking.
        close(ready[1]);
        char answer = '0';
        // opened_ is true only if fork succeeded and the child answered '1'; if pipe fails, pid_
        // stays -1 and opened_ stays false.
        opened_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == '1';
        close(ready[0]);
    }
    ~RegistryHolder()
    {
        if (pid_ > 0) {
            // SIGKILL cannot be caught, and waitpid reaps the child so no zombie remains.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Copying is disabled because two copies would each kill and wait on the same child.
    RegistryHolder(const RegistryHolder&) = delete;
    RegistryHolder& operator=(const RegistryHolder&) = delete;
    bool opened() const { return opened_; }

private:
    pid_t pid_ = -1;
    bool opened_ = false;
};

TEST_F(RegistrySharing, AFileEmptiedOrReplacedUnderAnotherProcessGivesAnAnswerSoon)
{
    struct Case {
        const char* what;
        const char* damage;
    };
    const Case cases[] = {
        {"emptied", ": > registry.db"},
        {"replaced", ": > registry.new && mv registry.new registry.db"},
    };
    for (const Case& c : cases) {
        qmtest::TestMachine own; // this process never opens the file: the holder is the other one
        RegistryHolder holder;
        ASSERT_TRUE(holder.opened()) << c.what;
        std::string ignored;
        // The shell damages the file in the machine root while the holder still has the store
        // open.
        ASSERT_EQ(qmtest::runCommand("cd '" + own.root() + "' && " + c.damage, ignored), 0) << c.what;
        // The next process's first call: an answer (a value or a clear error), never a long hang.
        std::string output;
        // timeout exits with 124 when it had to stop the command, which marks a hang.
        const int code = qmtest::runCommand(
            "timeout 120 " + qmtest::toolPath("regtool") + " set 'HKCU\\Software\\After' v REG_SZ x 2>&1", output);
        EXPECT_NE(code, 124) << c.what << ": the call was still waiting after two minutes";
        // A failure passes only if it names the store and gives the failing call's error.
        if (code != 0) {
            EXPECT_NE(output.find("[error] Registry store: "), std::string::npos) << c.what << ": " << output;
            EXPECT_NE(output.find("failed with error"), std::string::npos) << c.what << ": " << output;
        }
    }
}
