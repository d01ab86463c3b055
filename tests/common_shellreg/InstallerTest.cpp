/*
 * Tests the shell-extension installer on the test machine. It covers writing and removing the
 * handler registry entries, creating the copy-hook class, ending processes that hold its modules,
 * upgrading and uninstalling the install folder, and running regsvr32. Each test builds its files
 * and processes through the ShellregTest fixture and drives one ShellExtensionInstaller. It then
 * checks registry dumps, files on the host side of drive C, captured log lines and the recorded
 * shell-execute events. The installer is always given Windows paths, while the test reads and
 * changes the same files through machine.driveC(), so the folder helpers come in pairs. Upgrades
 * that take a check get a SHA-256 allow-list built here from digests of the new files.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "CommonPart/shellreg/ShellExtensionInstaller.h"
#include "platform/shelllog/ShellEventLog.h"
#include "tests/common_shellreg/ShellregTestSupport.h"

using shellregtest::dump;
using shellregtest::keyExists;

namespace {

// These are the four keys under HKEY_CLASSES_ROOT that a register call writes; registeredDump and
// nothingRegistered read exactly these four, in this order.
const std::wstring kCopyHookKey = L"Directory\\shellex\\CopyHookHandlers\\QMCopyHook";
const std::wstring kCopyHookClass = L"CLSID\\{A622C081-AE71-4458-BC85-CAE641439BFA}";
const std::wstring kMenuClass = L"CLSID\\{67BD5563-A306-4401-82E6-1F1F3B3402AC}";
const std::wstring kMenuHandler = L"AllFileSystemObjects\\shellex\\ContextMenuHandlers\\CloudContextMenuHandler";

class InstallerTest : public shellregtest::ShellregTest {
protected:
    // installDir and installWin name the same folder, as a host path for file checks and as the
    // Windows path handed to the installer; newDir and newWin pair up the same way.
    std::string installDir() const { return machine.driveC() + "/Program Files/Marlune"; }
    std::string newDir() const { return machine.driveC() + "/Temp/New"; }
    static std::wstring installWin() { return L"C:\\Program Files\\Marlune"; }
    static std::wstring newWin() { return L"C:\\Temp\\New"; }

    // The registration of the extension module at the path, as every register call leaves it.
    static std::string registeredDump()
    {
        // The dumps are joined in a fixed order (copy-hook key, copy-hook class, menu class, menu
        // handler), so any expected text has to follow that order.
        return dump(HKEY_CLASSES_ROOT, kCopyHookKey) + dump(HKEY_CLASSES_ROOT, kCopyHookClass) +
               dump(HKEY_CLASSES_ROOT, kMenuClass) + dump(HKEY_CLASSES_ROOT, kMenuHandler);
    }

    bool nothingRegistered() const
    {
        // True only when all four keys are gone, so an unregister that removes just one handler's
        // keys leaves it false.
        return !keyExists(HKEY_CLASSES_ROOT, kCopyHookKey) && !keyExists(HKEY_CLASSES_ROOT, kCopyHookClass) &&
               !keyExists(HKEY_CLASSES_ROOT, kMenuClass) && !keyExists(HKEY_CLASSES_ROOT, kMenuHandler);
    }

    // Installs a real COM server as Tessary.dll and placeholder QMContextMenu.dll and
    // QMCopyHook.dll files that upgrade and uninstall are expected to delete, plus an old cleaner.
    // The new folder always gets a new cleaner, and gets a new Tessary.dll only when withNewDll is
    // set.
    void seedInstall(bool withNewDll)
    {
        shellregtest::copyFile(QM_COM_TEST_SERVER, installDir() + "/Tessary.dll");
        qmtest::TestMachine::writeFile(installDir() + "/QMContextMenu.dll", "old");
        qmtest::TestMachine::writeFile(installDir() + "/QMCopyHook.dll", "old");
        qmtest::TestMachine::writeFile(installDir() + "/Vornish.exe", "old cleaner");
        if (withNewDll)
            shellregtest::copyFile(QM_COM_TEST_SERVER, newDir() + "/Tessary.dll");
        qmtest::TestMachine::writeFile(newDir() + "/Vornish.exe", "new cleaner");
    }
};

// Reads the file through its host path and returns its SHA-256 as hex, two characters per digest
// byte. If hashing fails, the test is marked failed and the text comes back short instead of
// throwing.
std::string sha256Hex(const std::string& linuxPath)
{
    const std::string content = qmtest::TestMachine::readFile(linuxPath);
    // EVP_MAX_MD_SIZE bounds any digest, and length receives the real size: 32 for SHA-256, so the
    // loop emits 64 characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr), 1);
    std::string text;
    // Three bytes hold two hex digits and the terminator that snprintf writes within sizeof(hex).
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof(hex), "%02X", digest[i]); // upper case: the check takes either
        text += hex;
    }
    return text;
}

} // namespace

// The module path is registered without the file existing, so this test checks only the keys
// written, not whether the server loads.
TEST_F(InstallerTest, RegisterWritesExactlyTheEntriesAndUnregisterRemovesThem)
{
    qmtest::LogCapture log;
    ShellExtensionInstaller installer;
    ASSERT_EQ(installer.registerShellExtension(L"C:\\Ext\\Tessary.dll"), S_OK);

    // These are the bytes expected as the menu class's InprocServer32 default value for the path
    // registered above, reused in the dump below.
    const std::string dll = "hex:43,00,3a,00,5c,00,45,00,78,00,74,00,5c,00,54,00,65,00,73,00,73,00,61,00,72,00,"
                            "79,00,2e,00,64,00,6c,00,6c,00";
    // dump shows the copy-hook values as quoted text and the menu values as hex bytes, so this
    // comparison fixes the exact bytes each of the two handler registrations stores.
    EXPECT_EQ(registeredDump(),
              "HKCR\\Directory\\shellex\\CopyHookHandlers\\QMCopyHook\n"
              "  @ REG_SZ \"{A622C081-AE71-4458-BC85-CAE641439BFA}\"\n"
              "HKCR\\CLSID\\{A622C081-AE71-4458-BC85-CAE641439BFA}\n"
              "HKCR\\CLSID\\{A622C081-AE71-4458-BC85-CAE641439BFA}\\InProcServer32\n"
              "  @ REG_SZ \"C:\\\\Ext\\\\Tessary.dll\"\n"
              "  \"ThreadingModel\" REG_SZ \"Apartment\"\n"
              "HKCR\\CLSID\\{67BD5563-A306-4401-82E6-1F1F3B3402AC}\n"
              "  @ REG_SZ hex:43,00,6c,00,6f,00,75,00,64,00,20,00,63,00,6f,00,6e,00,74,00,65,00,78,00,74,00,20,00,"
              "6d,00,65,00,6e,00,75,00,20,00,68,00,61,00,6e,00,64,00,6c,00,65,00,72,00\n"
              "  \"ContextMenuOptIn\" REG_SZ hex:\n"
              "HKCR\\CLSID\\{67BD5563-A306-4401-82E6-1F1F3B3402AC}\\InprocServer32\n"
              "  @ REG_SZ " + dll + "\n"
              "  \"ThreadingModel\" REG_SZ hex:41,00,70,00,61,00,72,00,74,00,6d,00,65,00,6e,00,74,00\n"
              "HKCR\\AllFileSystemObjects\\shellex\\ContextMenuHandlers\\CloudContextMenuHandler\n"
              "  @ REG_SZ hex:7b,00,36,00,37,00,42,00,44,00,35,00,35,00,36,00,33,00,2d,00,41,00,33,00,30,00,36,00,"
              "2d,00,34,00,34,00,30,00,31,00,2d,00,38,00,32,00,45,00,36,00,2d,00,31,00,46,00,31,00,46,00,33,00,42,"
              "00,33,00,34,00,30,00,32,00,41,00,43,00,7d,00\n");
    // Success is logged at critical level, one line per handler, copy hook first.
    EXPECT_EQ(log.texts(spdlog::level::critical),
              (std::vector<std::string>{"Server.Com.CopyHook Register successed.",
                                        "Server.Com.ContextMenu Register successed."}));

    log.clear();
    // Unregister removes all four keys, and logs one success per handler in the same order as
    // register.
    ASSERT_EQ(installer.unregisterShellExtension(), S_OK);
    EXPECT_TRUE(nothingRegistered());
    EXPECT_EQ(log.texts(spdlog::level::critical),
              (std::vector<std::string>{"Server.Com.CopyHook Unregister successed.",
                                        "Server.Com.ContextMenu Unregister successed."}));

    // Unregistering again: the failures are logged with the system's text and returned.
    log.clear();
    // With the keys already gone, both handlers fail and the result is ERROR_FILE_NOT_FOUND as an
    // HRESULT; each message ends with the system's text including its trailing CRLF.
    EXPECT_EQ(installer.unregisterShellExtension(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(log.texts(spdlog::level::err),
              (std::vector<std::string>{
                  "Server.Com.CopyHook Unregister failed.The system cannot find the file specified.\r\n",
                  "Server.Com.ContextMenu Unregister failed.The system cannot find the file specified.\r\n"}));
}

TEST_F(InstallerTest, CopyHookClassIsCreatedThroughItsRegistration)
{
    ShellExtensionInstaller installer;
    // Before registration the class cannot be created; once the working test server sits at the
    // registered path, creation succeeds.
    EXPECT_EQ(installer.testCopyHookClass(), REGDB_E_CLASSNOTREG);
    shellregtest::copyFile(QM_COM_TEST_SERVER, machine.driveC() + "/Ext/Tessary.dll");
    ASSERT_EQ(installer.registerShellExtension(L"C:\\Ext\\Tessary.dll"), S_OK);
    EXPECT_EQ(installer.testCopyHookClass(), S_OK);
    // The last apartment of this process has left: the unused server is unloaded again.
    EXPECT_FALSE(shellregtest::mappedHere("/Ext/Tessary.dll"));
}

TEST_F(InstallerTest, KillModuleHoldersEndsHoldersButNeverTheToolsProcess)
{
    // Folder A has two modules whose file names are listed; B has Other.dll in a folder whose name
    // contains Tessary.dll; C is held by OmbrixTools.exe; the bystander holds none of them.
    shellregtest::copyFile(QM_COM_TEST_SERVER, machine.driveC() + "/A/Tessary.dll");
    shellregtest::copyFile(QM_COM_TEST_SERVER, machine.driveC() + "/A/QMCopyHook.dll");
    shellregtest::copyFile(QM_COM_TEST_SERVER, machine.driveC() + "/B/Tessary.dll.bak/Other.dll");
    shellregtest::copyFile(QM_COM_TEST_SERVER, machine.driveC() + "/C/Tessary.dll");
    // One process holding two of the modules: each match is logged.
    const auto holder =
        startHolder("Holder.exe", machine.driveC() + "/A/Tessary.dll;" + machine.driveC() + "/A/QMCopyHook.dll");
    const auto nameInPath = startHolder("Other.exe", machine.driveC() + "/B/Tessary.dll.bak/Other.dll");
    const auto tools = startHolder("OmbrixTools.exe", machine.driveC() + "/C/Tessary.dll");
    const auto bystander = startHolder("Bystander.exe");

    qmtest::LogCapture log;
    ShellExtensionInstaller installer;
    // The holder of B ends too, which shows that a listed name appearing anywhere in a module's
    // path, here in a folder name, is enough to match. OmbrixTools.exe is spared even though it
    // holds a listed module.
    EXPECT_TRUE(installer.killModuleHolders({L"QMCopyHook.dll", L"Tessary.dll"}));
    EXPECT_TRUE(ended(holder));
    EXPECT_TRUE(ended(nameInPath));
    EXPECT_FALSE(ended(tools));
    EXPECT_FALSE(ended(bystander));
    // Matches are logged with Windows paths, one line per module, and the spared tools process is
    // logged as well.
    EXPECT_TRUE(log.contains(spdlog::level::info, "C:\\A\\Tessary.dll Loaded By Process: Holder.exe"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "C:\\A\\QMCopyHook.dll Loaded By Process: Holder.exe"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "C:\\B\\Tessary.dll.bak\\Other.dll Loaded By Process: Other.exe"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "C:\\C\\Tessary.dll Loaded By Process: OmbrixTools.exe"));
}

TEST_F(InstallerTest, UpgradeReplacesTheVerifiedModuleEndsItsHoldersAndRegistersIt)
{
    seedInstall(true);
    // The holder keeps the installed module loaded, so the upgrade has to end it before replacing
    // the file.
    const auto holder = startHolder("Holder.exe", installDir() + "/Tessary.dll");
    // The allow-list holds exactly the digests of the two new files, so both pass the check.
    const std::string newDigest = sha256Hex(newDir() + "/Tessary.dll");
    const std::string cleanerDigest = sha256Hex(newDir() + "/Vornish.exe");

    qmtest::LogCapture log;
    ShellExtensionInstaller installer;
    // After a successful upgrade, the new module has been moved out of the new folder, the cleaner
    // has been replaced, both old modules are gone, and the copy-hook server points at the install
    // folder.
    EXPECT_TRUE(installer.upgradeShellExtension(installWin(), newWin(), sha256ModuleCheck({newDigest, cleanerDigest})));
    EXPECT_TRUE(ended(holder));
    EXPECT_FALSE(std::filesystem::exists(newDir() + "/Tessary.dll"));
    EXPECT_EQ(qmtest::TestMachine::readFile(installDir() + "/Vornish.exe"), "new cleaner");
    EXPECT_FALSE(std::filesystem::exists(installDir() + "/QMContextMenu.dll"));
    EXPECT_FALSE(std::filesystem::exists(installDir() + "/QMCopyHook.dll"));
    EXPECT_EQ(shellregtest::dump(HKEY_CLASSES_ROOT, kCopyHookClass + L"\\InProcServer32"),
              "HKCR\\CLSID\\{A622C081-AE71-4458-BC85-CAE641439BFA}\\InProcServer32\n"
              "  @ REG_SZ \"C:\\\\Program Files\\\\Marlune\\\\Tessary.dll\"\n"
              "  \"ThreadingModel\" REG_SZ \"Apartment\"\n");
    EXPECT_TRUE(log.contains(spdlog::level::critical, "Server.Com.ContextMenu Register successed."));
    // The upgrade does not leave the new module loaded in this process.
    EXPECT_FALSE(shellregtest::mappedHere("Marlune/Tessary.dll"));
}

TEST_F(InstallerTest, UpgradeRefusesAModuleThatFailsItsCheck)
{
    seedInstall(true);
    ShellExtensionInstaller installer;
    // Registering first shows that a refused upgrade still ends with nothing registered, so the
    // earlier registration is removed as well.
    ASSERT_EQ(installer.registerShellExtension(installWin() + L"\\Tessary.dll"), S_OK);

    qmtest::LogCapture log;
    // The one allowed digest belongs to neither new file, so both fail: the module stays in the
    // new folder, and the installed cleaner keeps its old content.
    EXPECT_FALSE(installer.upgradeShellExtension(installWin(), newWin(), sha256ModuleCheck({std::string(64, '0')})));
    EXPECT_TRUE(std::filesystem::exists(newDir() + "/Tessary.dll")); // not moved
    EXPECT_EQ(qmtest::TestMachine::readFile(installDir() + "/Vornish.exe"), "old cleaner");
    EXPECT_TRUE(nothingRegistered());
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "The new file failed its check and is not installed. C:\\Temp\\New\\Tessary.dll"));
}

// Called without a check, the upgrade still installs, but only files that no other user can
// have changed: the file and its folder belong to the system or to this user and are writable
// by no one else.
TEST_F(InstallerTest, UpgradeWithoutACheckInstallsOnlyFilesNoOtherUserCanChange)
{
    // Each case has a name for failure messages, a change applied to the new module or its folder
    // before the upgrade, and the expected outcome.
    struct Case {
        const char* name;
        std::function<void(const std::string& file, const std::string& folder)> change;
        bool installed;
    };
    // The cases are: untouched; the file writable by everyone (0666); the folder writable by its
    // group (0775); the file handed to another user and group id. Only the first may be installed.
    const std::vector<Case> cases{
        {"protected", [](const std::string&, const std::string&) {}, true},
        {"file writable by others",
         [](const std::string& file, const std::string&) { ::chmod(file.c_str(), 0666); }, false},
        {"folder writable by its group",
         [](const std::string&, const std::string& folder) { ::chmod(folder.c_str(), 0775); }, false},
        {"file of another user",
         [](const std::string& file, const std::string&) { ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0); }, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh Temp tree, so a module moved away or a mode changed by an
        // earlier case does not carry over.
        std::filesystem::remove_all(machine.driveC() + "/Temp");
        seedInstall(true);
        ::chmod(newDir().c_str(), 0755);
        c.change(newDir() + "/Tessary.dll", newDir());
        qmtest::LogCapture log;
        ShellExtensionInstaller installer;
        // No check is passed here. The module leaves the new folder exactly when it is installed,
        // which the EXPECT_NE on its existence expresses.
        EXPECT_EQ(installer.upgradeShellExtension(installWin(), newWin()), c.installed) << c.name;
        EXPECT_NE(std::filesystem::exists(newDir() + "/Tessary.dll"), c.installed) << c.name;
        EXPECT_EQ(log.contains(spdlog::level::err,
                               "The file or its folder can be changed by another user. C:\\Temp\\New\\Tessary.dll"),
                  !c.installed)
            << c.name;
    }
}

TEST_F(InstallerTest, UpgradeWithoutANewModuleStillMovesTheCleanerAndDeletesTheOldModules)
{
    // Without a new module the upgrade reports failure and the registration made below is removed,
    // yet the cleaner is still moved and the old modules are still deleted.
    seedInstall(false);
    ShellExtensionInstaller installer;
    ASSERT_EQ(installer.registerShellExtension(installWin() + L"\\Tessary.dll"), S_OK);

    qmtest::LogCapture log;
    const std::string cleanerDigest = sha256Hex(newDir() + "/Vornish.exe");
    EXPECT_FALSE(installer.upgradeShellExtension(installWin(), newWin(), sha256ModuleCheck({cleanerDigest})));
    EXPECT_TRUE(nothingRegistered());
    EXPECT_EQ(qmtest::TestMachine::readFile(installDir() + "/Vornish.exe"), "new cleaner");
    EXPECT_FALSE(std::filesystem::exists(installDir() + "/QMContextMenu.dll"));
    EXPECT_FALSE(std::filesystem::exists(installDir() + "/QMCopyHook.dll"));
    // Exactly one error is logged, so none of the other upgrade steps report a failure.
    EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u); // the failed move of the module
    // rfind with position 0 looks only at the start, so a result of 0 means the message begins
    // with that prefix.
    EXPECT_EQ(log.texts(spdlog::level::err)[0].rfind("Failed to move file. ", 0), 0u);
}

TEST_F(InstallerTest, UninstallDeletesTheModulesEndsHoldersAndStartsTheCleaner)
{
    seedInstall(false);
    // This holder loads a module outside the install folder, and the uninstall is still expected
    // to end it.
    shellregtest::copyFile(QM_COM_TEST_SERVER, machine.driveC() + "/Other/Kestrune.dll");
    const auto holder = startHolder("Holder.exe", machine.driveC() + "/Other/Kestrune.dll");
    // A real helper program installed as Vornish.exe gives the uninstall an executable cleaner to
    // start.
    qmtest::installHelper(QM_MODULE_HOLDER, installDir(), "Vornish.exe");

    ShellExtensionInstaller installer;
    EXPECT_TRUE(installer.uninstallShellExtension(installWin()));
    EXPECT_TRUE(ended(holder));
    for (const char* name : {"QMContextMenu.dll", "QMCopyHook.dll", "Tessary.dll"})
        EXPECT_FALSE(std::filesystem::exists(installDir() + "/" + name)) << name;
    // Starting the cleaner is recorded as a shell event: the last event names the cleaner's
    // Windows path and asks for a hidden window.
    const auto events = standin::readShellEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["file"], "C:\\Program Files\\Marlune\\Vornish.exe");
    EXPECT_EQ(events.back()["show"], SW_HIDE);

    // A cleaner that another user could have replaced is never started.
    ::chmod(installDir().c_str(), 0777);
    qmtest::LogCapture log;
    // With the install folder made writable by everyone, uninstall still returns true but records
    // no new shell event, and it logs the cleaner's path.
    EXPECT_TRUE(installer.uninstallShellExtension(installWin()));
    EXPECT_EQ(standin::readShellEvents().size(), events.size());
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "The file or its folder can be changed by another user. C:\\Program Files\\Marlune\\Vornish.exe"));
}

TEST_F(InstallerTest, UninstallWithoutTheCleanerLogsItsPath)
{
    qmtest::LogCapture log;
    ShellExtensionInstaller installer;
    // Nothing is seeded here, so the cleaner is missing; the uninstall still succeeds and logs the
    // missing path at error level.
    EXPECT_TRUE(installer.uninstallShellExtension(installWin()));
    EXPECT_TRUE(log.contains(spdlog::level::err, "The path does not exist. C:\\Program Files\\Marlune\\Vornish.exe"));
}

TEST_F(InstallerTest, RegisterDllRunsTheSystemsRegsvr32ByItsFullPath)
{
    // The regsvr32 helper is placed as a system program. Each registration it runs leaves a line
    // in server-calls.txt, which the test reads back below.
    machine.installSystemProgram(QM_REGSVR32, "regsvr32.exe");
    shellregtest::copyFile(QM_COM_TEST_SERVER, machine.driveC() + "/Ext/Tessary.dll");

    qmtest::LogCapture log;
    ShellExtensionInstaller installer;
    EXPECT_TRUE(installer.registerDll(L"C:\\Ext\\Tessary.dll"));
    EXPECT_TRUE(installer.unregisterDll(L"C:\\Ext\\Tessary.dll"));
    const std::string calls = machine.root() + "/server-calls.txt";
    const std::string module = machine.driveC() + "/Ext/Tessary.dll";
    // The lines are written by the started program rather than by the calls themselves, so the
    // file is polled every 20 ms for up to five seconds until two lines are present.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = qmtest::TestMachine::readFile(calls);
        if (std::count(text.begin(), text.end(), '\n') >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(text.find("register " + module + "\n"), std::string::npos);
    EXPECT_NE(text.find("unregister " + module + "\n"), std::string::npos);

    const auto events = standin::readShellEvents();
    // Exactly two programs are started, both through the full System32 path of regsvr32, with /s
    // for register and /s /u for unregister and the module path in quotes.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["file"], "C:\\Windows\\System32\\regsvr32.exe");
    EXPECT_EQ(events[0]["parameters"], "/s \"C:\\Ext\\Tessary.dll\"");
    EXPECT_EQ(events[1]["parameters"], "/s /u \"C:\\Ext\\Tessary.dll\"");

    // For a missing module, both calls return false and log the Windows path at error level.
    EXPECT_FALSE(installer.registerDll(L"C:\\Ext\\Missing.dll"));
    EXPECT_FALSE(installer.unregisterDll(L"C:\\Ext\\Missing.dll"));
    EXPECT_EQ(log.texts(spdlog::level::err),
              (std::vector<std::string>{"[registerDll] file is not exist.C:\\Ext\\Missing.dll",
                                        "[unregisterDll] file is not exist. C:\\Ext\\Missing.dll"}));
}
