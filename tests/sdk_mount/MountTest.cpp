/*
 * Tests the Lumbra mount exports on a simulated Windows machine. Requests go to the maintenance
 * service double, status is answered by a scripted OmbrixMountProvider process or pipe, and volume
 * and drive queries read machine facts. The SdkMount fixture holds the loaded library, the handle
 * of any provider it started, and a count of service messages already returned. That count lets
 * each newMessages call see only what the latest calls sent. Tests that check the log unload the
 * library first, and TearDown kills any provider still running.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/shellreg/ShellExtensionInstaller.h"
#include "CommonPart/system/SystemUtil.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"
#include "tests/doubles/mountprovider/ScriptedPipe.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace {

// Volume facts: one fixed NTFS volume per letter, with no free space.
nlohmann::json volumesWithLetters(char first, char last)
{
    // Only the letter is set per entry: 'A' to 'E' gives five entries, A through E.
    nlohmann::json volumes = nlohmann::json::array();
    for (char letter = first; letter <= last; ++letter)
        volumes.push_back({{"letter", std::string(1, letter)}});
    return volumes;
}

class SdkMount : public qmtest::MachineTest {
protected:
    void SetUp() override { standin::setMachineFact("clockSpeed", 100); }
    // Kills any provider the test started, so the next test begins with none.
    void TearDown() override { stopProvider(); }

    int call(const char* name, const char* argument) const { return library_.call(name, argument); }
    // Used for exports whose text is released with free(). A null result shows as "<null>", so it
    // is told apart from empty text.
    std::string dupText(const char* name) const
    {
        char* value = library_.function<char*()>(name)();
        std::string out = value != nullptr ? value : "<null>";
        std::free(value);
        return out;
    }
    std::string largest() const
    {
        char* value = library_.function<char*()>("getMaxLogicalDriveStrings")();
        std::string out = value != nullptr ? value : "<null>";
        // This export's text is released with delete[], unlike the texts dupText frees, hence its
        // own reader.
        delete[] value;
        return out;
    }
    // The request lines the service received since the last look, once `count` have come (a
    // short look when none is expected).
    std::vector<std::string> newMessages(std::size_t count)
    {
        // Polls every 10 ms until count messages beyond seen_ have come. It tries up to 500 times
        // (about 5 s) when some are expected, and 5 times (about 50 ms) when none are, so a late
        // stray message is still caught.
        for (int i = 0; i < (count == 0 ? 5 : 500) && qmtest::MaintenanceDouble::messages().size() < seen_ + count; ++i)
            ::usleep(10000);
        const auto all = qmtest::MaintenanceDouble::messages();
        // Everything after seen_ is returned, even past count, so extra messages fail the
        // comparison.
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    static void storeMountSettings()
    {
        ASSERT_TRUE(createConfigTable());
        ASSERT_TRUE(setConfigValue("userId", "u1"));
        // The u2 entry checks that only the current user's letter is used: the status tests expect
        // M, not Q.
        ASSERT_TRUE(setConfigValue("mount_disk_letter", R"({"u1":"M","u2":"Q"})"));
        ASSERT_TRUE(setConfigValue("mount_disk_name", R"({"u1":"Cloud"})"));
    }
    // OmbrixMountProvider.exe with its script, once its pipe serves (or at once without one).
    void startProvider(const nlohmann::json& script)
    {
        // An earlier provider is killed first, so only one answers on the pipe.
        stopProvider();
        // The script is written before the process is created.
        standin::writeMachineJson("mount-provider.json", script);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // command.data() supplies the writable buffer CreateProcessW requires for its command
        // line.
        std::wstring command = standin::toWindowsPath(qmtest::toolPath("doubles/OmbrixMountProvider.exe"));
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        // Only the process handle is kept, for stopProvider.
        CloseHandle(process.hThread);
        provider_ = process.hProcess;
        const std::wstring pipe = PipeMessenger::mountClientPipeName();
        // A script without "pipe" counts as having one. With "pipe": false this wait is skipped.
        for (int i = 0; i < 500 && script.value("pipe", true) && !WaitNamedPipeW(pipe.c_str(), 100); ++i)
            ::usleep(10000);
        // Without a pipe, wait until the process is known by its program name, as the library looks for it.
        for (int i = 0; i < 500 && !providerVisible(); ++i)
            ::usleep(10000);
    }
    static bool providerVisible()
    {
        // The found process handle is only probed and closed at once; presence is all that counts.
        HANDLE process = ShellExtensionInstaller().openProcessByNamePrefix("OmbrixMountProvider.exe");
        if (process == nullptr)
            return false;
        CloseHandle(process);
        return true;
    }
    void stopProvider()
    {
        if (provider_ == nullptr)
            return;
        TerminateProcess(provider_, 0);
        // Waits up to 5 s for the process to end, so the next start does not meet the old one.
        WaitForSingleObject(provider_, 5000);
        CloseHandle(provider_);
        provider_ = nullptr;
    }
    static std::vector<std::string> providerLines()
    {
        std::vector<std::string> lines;
        std::ifstream in(standin::machineFile("mount-provider-lines.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line).get<std::string>());
        return lines;
    }

    qmtest::LumbraLibrary library_;
    HANDLE provider_ = nullptr;
    // Number of service messages newMessages has already returned.
    std::size_t seen_ = 0;
};

TEST_F(SdkMount, LaunchRequests)
{
    qmtest::MaintenanceDouble service;
    ASSERT_TRUE(service.serving());
    // A to E are taken, so "auto" picks F.
    standin::setMachineFact("volumes", volumesWithLetters('A', 'E'));
    struct Case {
        const char* request;
        int result;
        std::vector<std::string> sent;
    };
    // A request must be a JSON object with text action, driveLetter and driveName. Anything else
    // returns -1 and sends nothing, as does a line break or NUL in the letter or name. A line
    // break could otherwise add a second request such as StopMountCloud. "close" succeeds without
    // sending.
    const Case cases[] = {
        {R"({"action":"open","driveLetter":"auto","driveName":"N"})", 0, {"StartMountCloud:F:N\n"}},
        {R"({"action":"open","driveLetter":"m","driveName":"My:Drive"})", 0, {"StartMountCloud:m:My:Drive\n"}},
        {R"({"action":"off","driveLetter":"","driveName":""})", 0, {"StopMountCloud\n"}},
        {R"({"action":"close","driveLetter":"M","driveName":"N"})", 0, {}},
        {"not json", -1, {}},
        {R"({"action":"open","driveLetter":"M"})", -1, {}},
        {R"({"action":"open","driveLetter":5,"driveName":"N"})", -1, {}},
        {R"(["open","M","N"])", -1, {}},
        // The letter goes out as given: the service decides what it mounts on.
        {R"({"action":"open","driveLetter":"E:","driveName":"N"})", 0, {"StartMountCloud:E::N\n"}},
        {R"({"action":"open","driveLetter":"AB","driveName":"N"})", 0, {"StartMountCloud:AB:N\n"}},
        {R"({"action":"open","driveLetter":"M\n","driveName":"N"})", -1, {}},
        {R"({"action":"open","driveLetter":"","driveName":"N"})", 0, {"StartMountCloud::N\n"}},
        {R"({"action":"open","driveLetter":"M","driveName":"a\nStopMountCloud"})", -1, {}},
        {R"({"action":"open","driveLetter":"M","driveName":"a\u0000b"})", -1, {}},
        {nullptr, -1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("launchMountCloud", c.request), c.result) << (c.request ? c.request : "NULL");
        // A case expecting no message gets the short look, which still catches a stray one.
        EXPECT_EQ(newMessages(c.sent.size()), c.sent) << (c.request ? c.request : "NULL");
    }
    standin::setMachineFact("volumes", volumesWithLetters('D', 'Y')); // and Z: of the drive table
    // With D to Z all taken, the search, which starts at D and leaves A to C unused, finds
    // nothing. An empty letter is then sent, and the warning below is logged.
    EXPECT_EQ(call("launchMountCloud", R"({"action":"open","driveLetter":"auto","driveName":"N"})"), 0);
    EXPECT_EQ(newMessages(1), std::vector<std::string>{"StartMountCloud::N\n"});
    library_.unload();
    EXPECT_TRUE(qmtest::lumbraLogged("warning", "launchMountCloud: no free drive letter from D to Z, the service chooses"));
    const auto errors = qmtest::lumbraLogTexts("error");
    // The texts are matched by prefix with rfind at 0, as the rest of each depends on the request.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.rfind("manageMountedDrives() json parsing error: ", 0) == 0; }),
              2);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.rfind("launchMountCloud() 失败: ", 0) == 0; }),
              3);
}

TEST_F(SdkMount, DriverPackageAndSettings)
{
    qmtest::MaintenanceDouble service;
    // Only this package exists, so the C:\pkg\missing.msi case fails its file check.
    qmtest::TestMachine::writeFile(machine.driveC() + "/pkg/winfsp.msi", "msi");
    struct Case {
        const char* path;
        int result;
    };
    // A relative path would name another item in the service's working folder; a folder is
    // the service's to judge.
    const Case cases[] = {{nullptr, -1}, {"pkg\\winfsp.msi", -1}, {"C:\\pkg\\missing.msi", -1},
                          {"C:\\pkg\\winfsp.msi", 0}};
    // Of these four, only the last reaches the service, hence one message below.
    for (const Case& c : cases)
        EXPECT_EQ(call("installMountDriver", c.path), c.result) << (c.path ? c.path : "NULL");
    EXPECT_EQ(newMessages(1), std::vector<std::string>{"InstallDokany:C:\\pkg\\winfsp.msi\n"});
    // A folder is sent as given, without the file check that failed above.
    EXPECT_EQ(call("installMountDriver", "C:\\pkg"), 0);
    EXPECT_EQ(newMessages(1), std::vector<std::string>{"InstallDokany:C:\\pkg\n"});

    EXPECT_EQ(call("setMountDriveLetter", "E"), 0);
    // ":" is appended after the letter, so "E" gives "E:" and "E:" gives "E::".
    EXPECT_EQ(newMessages(1), std::vector<std::string>{"Service_SetMountDriveLetter:E:\n"});
    EXPECT_EQ(call("setMountDriveLetter", "E:"), 0);
    EXPECT_EQ(newMessages(1), std::vector<std::string>{"Service_SetMountDriveLetter:E::\n"});
    // A line break is rejected before anything is sent, as are the line-ending characters in the
    // name below.
    EXPECT_EQ(call("setMountDriveLetter", "M\n"), -1);
    EXPECT_EQ(call("setMountDriveName", "My: Drive"), 0);
    EXPECT_EQ(newMessages(1), std::vector<std::string>{"Service_SetMountDriveName:My: Drive:\n"});
    EXPECT_EQ(call("setMountDriveName", "a\rb"), -1);
    // The short look confirms that neither rejected call sent a message.
    EXPECT_EQ(newMessages(0), std::vector<std::string>{});
    library_.unload();
    // Logged by the null path case.
    EXPECT_TRUE(qmtest::lumbraLogged("error", "Param is null"));
    EXPECT_TRUE(qmtest::lumbraLogged("error", "MSI file not found: C:\\pkg\\missing.msi"));
    EXPECT_TRUE(qmtest::lumbraLogged("info", "setMountDriveLetter succ: E"));
    EXPECT_TRUE(qmtest::lumbraLogged("info", "setMountDriveName succ: My: Drive"));
}

TEST_F(SdkMount, RequestsFailWithoutTheService)
{
    // No service double runs here, so each send fails and every call returns -1. The error texts
    // below are checked without tying each to a call.
    EXPECT_EQ(call("launchMountCloud", R"({"action":"open","driveLetter":"M","driveName":"N"})"), -1);
    EXPECT_EQ(call("launchMountCloud", R"({"action":"off","driveLetter":"M","driveName":"N"})"), -1);
    EXPECT_EQ(call("setMountDriveLetter", "E"), -1);
    library_.unload();
    EXPECT_TRUE(qmtest::lumbraLogged("error", "Send service message failed."));
    EXPECT_TRUE(qmtest::lumbraLogged("error", "Send mount client message failed."));
    EXPECT_TRUE(qmtest::lumbraLogged("error", "setMountDriveLetter: Send service message failed."));
}

TEST_F(SdkMount, StatusWithoutProviderComesFromTheStoredSettings)
{
    storeMountSettings();
    // A pipe with the mount client name answers as a provider would. With no provider process, the
    // status still comes from the stored settings.
    qmtest::ScriptedPipe impostor(PipeMessenger::mountClientPipeName(), {{"answer", {"MountDriveInfo:mounted:X:Y\n"}}});
    EXPECT_EQ(dupText("queryMountCloudStatus"), R"({"mountDriveLetter":"M","mountDriveName":"Cloud","mountStatus":"unmounted"})");
    EXPECT_TRUE(impostor.lines().empty()); // no provider process: the pipe is not touched
}

TEST_F(SdkMount, StatusFromTheProvider)
{
    storeMountSettings();
    struct Case {
        nlohmann::json script;
        std::string state;
    };
    const std::string unmounted = R"({"mountDriveLetter":"M","mountDriveName":"Cloud","mountStatus":"unmounted"})";
    // The name is everything after the letter, colons included. The second case shows noise and a
    // broken entry being skipped, and a reply arriving in two pieces. A closed or silent pipe
    // gives the text "null", and a provider without a pipe falls back to the stored settings.
    const Case cases[] = {
        {{{"answer", {"MountDriveInfo:mounted:M:My:Drive\n"}}},
         R"({"mountDriveLetter":"M","mountDriveName":"My:Drive","mountStatus":"mounted"})"},
        {{{"answer", {"noise\nMountDriveInfo:broken\n", "MountDriveInfo:mounting:N:", "Name\n"}}},
         R"({"mountDriveLetter":"N","mountDriveName":"Name","mountStatus":"mounting"})"},
        {{{"mode", "close"}}, "null"},
        {{{"mode", "silent"}}, "null"},
        {{{"pipe", false}}, unmounted},
    };
    for (const Case& c : cases) {
        startProvider(c.script);
        EXPECT_EQ(dupText("queryMountCloudStatus"), c.state) << c.script.dump();
    }
    // Four runs had a pipe and each got one request; the pipe-less run got none.
    EXPECT_EQ(providerLines(), std::vector<std::string>(4, "QueryMountInfo"));
    library_.unload();
    EXPECT_TRUE(qmtest::lumbraLogged("info", "queryMountCloudStatus.Json:" + unmounted));
}

TEST_F(SdkMount, LargestFixedVolume)
{
    storeMountSettings(); // the stored letter is M
    // Z is taken out of the drive table, so only the listed volumes are candidates.
    EXPECT_TRUE(standin::removeDrive('Z'));
    struct Case {
        nlohmann::json volumes;
        std::string letter;
    };
    const auto volume = [](const char* letter, const char* fileSystem, unsigned long long free,
                           unsigned type = DRIVE_FIXED) {
        return nlohmann::json{{"letter", letter}, {"fileSystem", fileSystem}, {"freeBytes", free}, {"type", type}};
    };
    // Picks the most free space among fixed NTFS or FAT32 volumes with a letter, skipping the
    // stored M. In case three, exFAT E and ReFS F are dropped and C with 10 is returned. A 30-byte
    // tie between G and D gives G. A lone C with 0 free gives empty text, not null.
    const Case cases[] = {
        {{volume("C", "NTFS", 10), volume("D", "FAT32", 20)}, "D"},
        {{volume("C", "NTFS", 10), volume("M", "NTFS", 99)}, "C"},
        {{volume("C", "NTFS", 10), volume("E", "exFAT", 50), volume("F", "ReFS", 60)}, "C"},
        {{volume("C", "NTFS", 10), volume("G", "NTFS", 30), volume("D", "NTFS", 30)}, "G"},
        {{volume("C", "NTFS", 10), volume("H", "NTFS", 90, DRIVE_REMOVABLE), volume("", "NTFS", 95)}, "C"},
        {{volume("C", "NTFS", 0)}, ""},
    };
    for (const Case& c : cases) {
        standin::setMachineFact("volumes", c.volumes);
        EXPECT_EQ(largest(), c.letter) << c.volumes.dump();
    }
    standin::setMachineFact("volumeFaults", {"FindFirstVolumeW"});
    // A failing volume enumeration returns null, shown by largest() as "<null>".
    EXPECT_EQ(largest(), "<null>");
    library_.unload();
    EXPECT_TRUE(qmtest::lumbraLogged("info", "Skip mount drive letter: M"));
}

TEST_F(SdkMount, DrivesDriverAndBusyMarker)
{
    EXPECT_TRUE(standin::removeDrive('Z'));
    standin::setMachineFact("volumes", {{{"letter", "E"}}, {{"letter", "D"}}});
    // C is reported without being in the volumes fact, and the letters come out sorted although E
    // is listed first.
    EXPECT_EQ(dupText("queryOccupiedLogicalDrive"), "CDE");
    standin::setMachineFact("volumeFaults", {"GetLogicalDrives"});
    // A failing GetLogicalDrives gives empty text, not null.
    EXPECT_EQ(dupText("queryOccupiedLogicalDrive"), "");

    EXPECT_EQ(dupText("queryMountDriverStatus"), R"({"installStatus":"unInstalled"})");
    // Driver status follows the presence of this file under Program Files (x86).
    qmtest::TestMachine::writeFile(
        standin::toLinuxPath(getFolderPath(CSIDL_PROGRAM_FILESX86) + L"\\WinFsp\\bin\\winfsp-x64.sys"), "driver");
    EXPECT_EQ(dupText("queryMountDriverStatus"), R"({"installStatus":"installed"})");

    // The busy marker is the lock file's presence, read through a bool() export.
    const auto busy = library_.function<bool()>("isMountCloudUploadDownload");
    EXPECT_FALSE(busy());
    qmtest::TestMachine::writeFile(
        standin::toLinuxPath(L"C:\\Windows\\Temp\\HalvorySlientUpdate\\OmbrixMountCloud.lock"), "");
    EXPECT_TRUE(busy());
}

} // namespace
