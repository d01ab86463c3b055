/*
 * Tests the copy hook that refuses renaming, moving, copying or deleting a sync root folder
 * itself. CopyHookTest writes the user id, registers C:\Sync as a sync root and registers the
 * class. It then creates an ICopyHookW as Explorer would, and call passes a fixed owner window,
 * flags and directory attributes. A refused operation returns IDCANCEL, shows a message box and
 * logs one warning, and boxes reads those MessageBox events back from the shell event log. A
 * derived fixture loads the module while no log folder can be made and captures standard output in
 * a file.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/shellreg/ShellHandler.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/paths/PathMapping.h"
#include "platform/shelllog/ShellEventLog.h"
#include "platform/win32.h"
#include "tests/shell_tessary/TessaryModule.h"
#include "tests/support/TestMachine.h"

namespace {

using namespace std::chrono_literals;

// The copy hook as Explorer reaches it: the class entry written by the installing side, then
// CoCreateInstance.
class CopyHookTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        // C:\Sync is the root listed by the registry; the later tests add roots known only from
        // sandbox tables in the database.
        ASSERT_TRUE(createConfigTable());
        ASSERT_TRUE(setConfigValue("userId", "1001"));
        ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan", L"C:\\Sync"));
        std::wstring clsid = L"{A622C081-AE71-4458-BC85-CAE641439BFA}";
        std::wstring module = standin::toWindowsPath(qmtest::TessaryModule::path());
        ASSERT_EQ(ShellHandler::RegisterClassesClsid(clsid.data(), module.data()), S_OK);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        void* object = nullptr;
        ASSERT_EQ(CoCreateInstance(qmtest::kCopyHookClass, nullptr, CLSCTX_INPROC_SERVER, IID_IShellCopyHookW, &object),
                  S_OK);
        hook = static_cast<ICopyHookW*>(object);
    }
    void TearDown() override
    {
        if (hook != nullptr)
            hook->Release();
        CoFreeUnusedLibraries(); // the next test's machine gets a freshly loaded module and log
        CoUninitialize();
    }
    UINT call(UINT operation, PCWSTR source, PCWSTR destination = L"D:\\dest")
    {
        return hook->CopyCallback(reinterpret_cast<HWND>(0x77), operation, 0x14, source, FILE_ATTRIBUTE_DIRECTORY,
                                  destination, 0);
    }
    std::vector<nlohmann::json> boxes()
    {
        std::vector<nlohmann::json> found;
        for (const auto& event : standin::readShellEvents()) {
            if (event["event"] == "MessageBox")
                found.push_back(event);
        }
        return found;
    }
    ICopyHookW* hook = nullptr;
};

TEST_F(CopyHookTest, EveryOperationOnASyncRootIsRefusedWithTheBoxAndOneWarning)
{
    const std::pair<UINT, const char*> operations[] = {
        {FO_MOVE, "FO_MOVE"}, {FO_COPY, "FO_COPY"}, {FO_DELETE, "FO_DELETE"}, {FO_RENAME, "FO_RENAME"}, {9, ""}};
    for (const auto& [code, name] : operations) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(code, L"C:\\Sync", L"C:\\新"), static_cast<UINT>(IDCANCEL));
        const std::string line = std::string("OmbrixBrevan.COM.CopyHook. operation=") + name
                                 + ", src=C:\\Sync, dest=C:\\新, flags=IDCANCEL";
        const std::string log = qmtest::shellLogWith(line);
        // Every operation's line must appear at warning level.
        EXPECT_NE(log.find("[warning] " + line), std::string::npos) << log;
    }
    const auto shown = boxes();
    // One box per refused call, five in all; only the first is checked for its text, caption,
    // style and owner.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0]["text"], "同步文件夹根目录不能被重命名、移动或者删除。");
    EXPECT_EQ(shown[0]["caption"], "无法执行此操作");
    EXPECT_EQ(shown[0]["style"], 0x30);
    // Shown with no owner even though call passes a window handle.
    EXPECT_EQ(shown[0]["owner"], 0);
}

// The module loaded while no log folder can be made, its standard output going to a file.
class CopyHookWithoutLogFolder : public CopyHookTest {
protected:
    void SetUp() override
    {
        // A plain file where the Users folder was keeps any log folder beneath it from being
        // created.
        std::filesystem::remove_all(machine.driveC() + "/Users");
        qmtest::TestMachine::writeFile(machine.driveC() + "/Users", "a file");
        capture = machine.root() + "/stdout.txt";
        const int file = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        // Flushes buffered output before descriptor 1 is swapped, so earlier text does not land in
        // the capture file.
        std::fflush(stdout);
        saved = ::dup(1);
        ::dup2(file, 1);
        ::close(file);
        // Output is redirected before the base SetUp loads the module, so lines printed while it
        // starts are captured too.
        CopyHookTest::SetUp();
    }
    void TearDown() override
    {
        CopyHookTest::TearDown();
        restoreOutput();
    }
    std::string printed()
    {
        // Restores first so that what the module printed is flushed into the file before it is
        // read.
        restoreOutput();
        return qmtest::TestMachine::readFile(capture);
    }
    void restoreOutput()
    {
        // saved is -1 once restored, so TearDown after printed does nothing more here.
        if (saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        saved = -1;
    }
    std::string capture;
    int saved = -1;
};

TEST_F(CopyHookWithoutLogFolder, TheModulesLinesReachStandardOutput)
{
    EXPECT_EQ(call(FO_DELETE, L"C:\\Sync"), static_cast<UINT>(IDCANCEL));
    const std::string output = printed();
    // The module reports that its log could not start and still prints its log lines to standard
    // output.
    EXPECT_NE(output.find("Log init failed: "), std::string::npos) << output;
    EXPECT_NE(output.find("OmbrixBrevan.COM.CopyHook. operation=FO_DELETE, src=C:\\Sync, dest=D:\\dest, flags=IDCANCEL"),
              std::string::npos)
        << output;
}

TEST_F(CopyHookTest, OnlyTheRootItselfIsRefusedAndTheDatabaseDecidesOtherSpellings)
{
    // Two roots held only in the database: one stored in lower case, one elsewhere.
    ASSERT_TRUE(createSandboxTables(7, "c:\\sync\\lower"));
    ASSERT_TRUE(createSandboxTables(8, "C:\\Other"));
    struct Case {
        const wchar_t* source;
        UINT verdict;
    } cases[] = {
        {L"C:\\Sync\\sub", IDYES},       // inside a root
        {L"C:\\Sync\\", IDYES},          // no folding of a trailing backslash
        {L"c:\\sync", IDYES},            // other case, no tables for it
        {L"c:\\sync\\lower", IDCANCEL},  // other case, its tables exist
        {L"C:/Other", IDCANCEL},         // forward slashes: found by the database
        {L"D:\\nothing", IDYES},
        {L"", IDYES},
        {nullptr, IDYES},
    };
    // Only a path equal to a root is refused. The database lookup matches the stored lower-case
    // path, and it matches C:/Other to C:\Other. It does not match c:\sync, which has no tables.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source != nullptr ? wideToUtf8(c.source) : "null");
        EXPECT_EQ(call(FO_RENAME, c.source, nullptr), c.verdict);
    }
    // Two boxes, one per IDCANCEL case above.
    EXPECT_EQ(boxes().size(), 2u);
    // 3 + 32764 = 32767 characters, allowed as it is no root.
    const std::wstring longest = L"C:\\" + std::wstring(32764, L'a');
    EXPECT_EQ(call(FO_MOVE, longest.c_str(), longest.c_str()), static_cast<UINT>(IDYES));
}

TEST_F(CopyHookTest, MissingOrDamagedDatabaseAllowsWhatTheRegistryDoesNotList)
{
    namespace fs = std::filesystem;
    ASSERT_TRUE(createSandboxTables(8, "C:\\Other"));
    fs::path database;
    // The database file is found by name anywhere under the machine root.
    for (const auto& entry : fs::recursive_directory_iterator(machine.root())) {
        if (entry.path().filename() == "brevan.db")
            database = entry.path();
    }
    ASSERT_FALSE(database.empty());
    // Overwriting it with 4096 arbitrary bytes leaves a database that cannot be read.
    std::ofstream(database, std::ios::trunc) << std::string(4096, '\x5a');
    // With the database unreadable, and again after it is removed, C:\Other is not known as a root
    // and is allowed without a box.
    EXPECT_EQ(call(FO_DELETE, L"C:\\Other"), static_cast<UINT>(IDYES));
    fs::remove(database);
    EXPECT_EQ(call(FO_DELETE, L"C:\\Other"), static_cast<UINT>(IDYES));
    EXPECT_TRUE(boxes().empty());
}

} // namespace
