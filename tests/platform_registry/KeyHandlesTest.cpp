// Open key handles that outlive changes made by others: schema changes of the file, deleted and
// recreated keys, new layers of the classes view. A handle always answers as a fresh look-up of
// its path would.
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/platform_registry/RegistryTestSupport.h"
#include "tests/support/TestMachine.h"

using namespace regtest;

namespace {

class RegistryHandles : public qmtest::MachineTest {
protected:
    // Reads a text value through an open handle: the status, and the text when found.
    static LSTATUS readText(HKEY key, const std::wstring& name, std::wstring& text)
    {
        char buffer[128] = {};
        DWORD size = sizeof(buffer);
        const LSTATUS status =
            RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        text.clear();
        for (DWORD i = 0; status == ERROR_SUCCESS && i + 1 < size; i += 2) {
            const wchar_t unit = static_cast<unsigned char>(buffer[i]) | (static_cast<unsigned char>(buffer[i + 1]) << 8);
            if (unit != 0)
                text.push_back(unit);
        }
        return status;
    }
    static LSTATUS writeText(HKEY key, const std::wstring& name, const std::wstring& text)
    {
        const std::string bytes = utf16Bytes(text);
        return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
    }
    // Runs SQL on the registry file through a connection of its own.
    void changeFile(const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((machine.root() + "/registry.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << "\n" << sql;
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // Runs a registry step in a child process, as another program of the machine would.
    static void inOtherProcess(const std::function<bool()>& step)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(step() ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

TEST_F(RegistryHandles, KeptStatementsSurviveSchemaChangesByAnotherConnection)
{
    const char* changes[] = {
        "CREATE INDEX extra_by_type ON reg_values(type)",
        "ALTER TABLE reg_values ADD COLUMN note TEXT",
        "DROP INDEX extra_by_type",
        // The table rebuilt from scratch: every kept statement refers to a table that is gone.
        "BEGIN; CREATE TABLE old_values AS SELECT key, name, fold, type, data FROM reg_values;"
        " DROP TABLE reg_values;"
        " CREATE TABLE reg_values(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
        "  type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold));"
        " INSERT INTO reg_values SELECT * FROM old_values; DROP TABLE old_values; COMMIT",
    };
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Kept");
    ASSERT_EQ(writeText(key, L"Before", L"b"), ERROR_SUCCESS);
    int round = 0;
    for (const char* change : changes) {
        std::wstring text;
        ASSERT_EQ(readText(key, L"Before", text), ERROR_SUCCESS); // the statements are prepared and kept
        changeFile(change);
        EXPECT_EQ(readText(key, L"Before", text), ERROR_SUCCESS) << change;
        EXPECT_EQ(text, L"b") << change;
        const std::wstring name = L"After" + std::to_wstring(++round);
        EXPECT_EQ(writeText(key, name, L"a"), ERROR_SUCCESS) << change;
        EXPECT_EQ(readText(key, name, text), ERROR_SUCCESS) << change;
        EXPECT_EQ(text, L"a") << change;
        const std::vector<std::wstring> expected = {L"Classes", L"Kept"};
        EXPECT_EQ(subkeys(HKEY_CURRENT_USER, L"Software"), expected) << change;
    }
    RegCloseKey(key);
}

TEST_F(RegistryHandles, AHandleFollowsDeletionsAndRecreationsByAnyProcess)
{
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\A\\B");
    ASSERT_EQ(writeText(key, L"v", L"first"), ERROR_SUCCESS);
    std::wstring text;
    ASSERT_EQ(readText(key, L"v", text), ERROR_SUCCESS);

    // Another process deletes the tree and makes a key of the same name elsewhere, where the
    // freed rows are likely to be used again.
    inOtherProcess([] {
        return RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\A") == ERROR_SUCCESS &&
               setText(HKEY_CURRENT_USER, L"Software\\X\\B", L"v", L"elsewhere") == ERROR_SUCCESS;
    });
    EXPECT_EQ(readText(key, L"v", text), ERROR_KEY_DELETED);
    EXPECT_EQ(writeText(key, L"v", L"lost"), ERROR_KEY_DELETED);

    // Made again at its path (here, then by the other process), the key is found again.
    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\A\\B", L"v", L"second"), ERROR_SUCCESS);
    EXPECT_EQ(readText(key, L"v", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"second");
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\A"), ERROR_SUCCESS);
    EXPECT_EQ(readText(key, L"v", text), ERROR_KEY_DELETED);
    inOtherProcess([] { return setText(HKEY_CURRENT_USER, L"Software\\A\\B", L"v", L"third") == ERROR_SUCCESS; });
    EXPECT_EQ(readText(key, L"v", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"third");
    RegCloseKey(key);
}

TEST_F(RegistryHandles, AClassesHandleSeesTheUsersKeyOnceItExists)
{
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\.ext", L"", L"machine"), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L".ext", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::wstring text;
    ASSERT_EQ(readText(key, L"", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"machine");

    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Classes\\.ext", L"", L"user"), ERROR_SUCCESS);
    EXPECT_EQ(readText(key, L"", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"user");

    inOtherProcess([] { return RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\.ext") == ERROR_SUCCESS; });
    EXPECT_EQ(readText(key, L"", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"machine");
    RegCloseKey(key);
}

} // namespace
