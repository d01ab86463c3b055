// Helpers of the shell-registration tests: registry dumps and raw values, and programs started
// under Windows names that are ended again at the end of a test.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/machine/MachineRoot.h"
#include "platform/registry/RegistryText.h"
#include "platform/win32.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RegistryBytes.h"
#include "tests/support/TestMachine.h"

namespace shellregtest {

inline std::string dump(HKEY root, const std::wstring& path)
{
    return standin::dumpRegistry(root, path);
}

inline bool keyExists(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The bytes of a value; the type is 0 when the value is missing.
inline std::string rawValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD& type)
{
    qmtest::RawValue read = qmtest::readRawValue(root, path, name, KEY_READ);
    type = read.status == ERROR_SUCCESS ? read.type : 0;
    return read.status == ERROR_SUCCESS ? read.data : std::string();
}

// Whether this process has a file mapped whose path contains the text.
inline bool mappedHere(const std::string& text)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Makes every later write of a registry value with this name fail inside the registry's own
// store, as a full disk or a damaged file would: the keys around it are still written.
inline void refuseRegistryValue(const std::string& valueName)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\StoreCreated", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(standin::machineFile("registry.db").c_str(), &db), SQLITE_OK);
    const std::string trigger = "CREATE TRIGGER refuse_" + std::to_string(std::hash<std::string>()(valueName))
        + " BEFORE INSERT ON reg_values WHEN NEW.name = '" + valueName
        + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    EXPECT_EQ(sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

inline void copyFile(const std::string& from, const std::string& to)
{
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

class ShellregTest : public qmtest::MachineTest {
protected:
    // Starts the holder program under a name; with a module (Linux path) it keeps it loaded.
    PROCESS_INFORMATION startHolder(const std::string& exeName, const std::string& module = "-")
    {
        const std::string program =
            qmtest::installHelper(QM_MODULE_HOLDER, machine.driveC() + "/Holders/" + std::to_string(serial_++), exeName);
        PROCESS_INFORMATION started =
            qmtest::startHelper(program, L"hold \"" + standin::utf8ToUtf16(module) + L"\" 30");
        EXPECT_NE(started.hProcess, nullptr);
        running_.push_back(started);
        // Several modules are given separated by ';'.
        for (size_t start = 0; module != "-" && start <= module.size();) {
            const size_t end = std::min(module.find(';', start), module.size());
            waitUntilLoaded(started.dwProcessId, module.substr(start, end - start));
            start = end + 1;
        }
        return started;
    }

    void TearDown() override
    {
        for (const auto& started : running_) {
            TerminateProcess(started.hProcess, 0);
            WaitForSingleObject(started.hProcess, 5000);
            CloseHandle(started.hProcess);
            CloseHandle(started.hThread);
        }
    }

    static bool ended(const PROCESS_INFORMATION& started)
    {
        return WaitForSingleObject(started.hProcess, 0) == WAIT_OBJECT_0;
    }

    std::vector<PROCESS_INFORMATION> running_;

private:
    static void waitUntilLoaded(DWORD processId, const std::string& module)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream maps("/proc/" + std::to_string(processId) + "/maps");
            std::string line;
            while (std::getline(maps, line))
                if (line.find(module) != std::string::npos)
                    return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the holder did not load " << module;
    }

    int serial_ = 0;
};

} // namespace shellregtest
