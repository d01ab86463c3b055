/*
 * Drives the library's config exports against two SQLite files under C:\Data, one holding the
 * hostConfig table and one the electronConfig table, and against the current-user and
 * local-machine registry. Tests call init first, except the one checking the uninitialised state.
 * Returned text is read through take, which frees the library's buffer. query opens a store
 * directly to check schema, journal mode and stored rows independently of the library. Log lines,
 * such as masked secret values and batch parse failures, are read only once the library is
 * unloaded.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "CommonPart/registry/RegistryUtil.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestMachine.h"

namespace {

class SdkConfig : public qmtest::MachineTest {
protected:
    // mainInit receives both store paths as JSON, and the empty cppPath is accepted. It must
    // return 0 before any store is usable.
    void init()
    {
        ASSERT_EQ(library_.call("mainInit", R"({"hostConfPath":"C:\\Data\\host.db","electronDbPath":"C:\\Data\\e.db","cppPath":""})"), 0);
    }

    // A dup text of the library, taken over.
    static std::string take(char* value)
    {
        // A null return becomes the text "<null>", so tests can tell it from an empty result. The
        // pointer is passed to free in both cases, which is harmless for null.
        std::string out = value != nullptr ? value : "<null>";
        std::free(value);
        return out;
    }
    std::string get(const char* name, const char* key) const
    {
        // name picks the export. Host and electron getters share one signature, and the setters
        // another, so one helper serves both stores.
        return take(library_.function<char*(const char*)>(name)(key));
    }
    int set(const char* name, const char* key, const char* value) const
    {
        return library_.function<int(const char*, const char*)>(name)(key, value);
    }
    std::string loadAll() const { return take(library_.function<char*()>("loadAllValueFromDB")()); }

    // One query's first column of every row, on the file itself.
    std::vector<std::string> query(const std::string& file, const std::string& sql) const
    {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        // The file is opened at the machine's C: drive folder plus Data, the place mainInit was
        // given.
        EXPECT_EQ(sqlite3_open((machine.driveC() + "/Data/" + file).c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, sql.c_str(), [](void* out, int, char** values, char**) {
            // NULL columns are recorded as the text "NULL". Returning 0 lets sqlite3_exec go on to
            // the next row.
            static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "NULL");
            return 0;
        }, &rows, nullptr);
        sqlite3_close(db);
        return rows;
    }

    qmtest::LumbraLibrary library_;
};

TEST_F(SdkConfig, BeforeInitNothingIsStored)
{
    // Before mainInit, setters report -1 and getters return empty text, while the batch setter
    // still returns 0.
    EXPECT_EQ(set("setHostConfigToDB", "a", "1"), -1);
    EXPECT_EQ(set("setValueToDB", "a", "1"), -1);
    EXPECT_EQ(get("getHostConfigFromDB", "a"), "");
    EXPECT_EQ(get("getValueFromDB", "a"), "");
    EXPECT_EQ(loadAll(), "");
    EXPECT_EQ(library_.call("setBatchValueToDB", R"([{"key":"a","value":"1"}])"), 0);
}

TEST_F(SdkConfig, SchemaAndJournalOfTheTwoStores)
{
    init();
    // Each column reads as name, type, primary-key position and not-null flag. key is the primary
    // key and NOT NULL; value is neither.
    const std::vector<std::string> columns{"key TEXT 1 1", "value TEXT 0 0"};
    const auto shape = [](const std::string& table) {
        return "SELECT name||' '||type||' '||pk||' '||\"notnull\" FROM pragma_table_info('" + table + "');";
    };
    EXPECT_EQ(query("host.db", shape("hostConfig")), columns);
    EXPECT_EQ(query("e.db", shape("electronConfig")), columns);
    EXPECT_EQ(query("e.db", "PRAGMA journal_mode;"), std::vector<std::string>{"wal"});
    EXPECT_EQ(set("setValueToDB", "k", "v"), 0);
    EXPECT_EQ(query("e.db", "SELECT value FROM electronConfig WHERE key='k';"), std::vector<std::string>{"v"});
}

TEST_F(SdkConfig, KeysFindTheirOwnRows)
{
    init();
    // Keys with quotes, a LIKE wildcard, the column names, non-ASCII text and the empty key must
    // each get back exactly the value written for them, never another row's.
    const char* keys[] = {"plain", "x\" OR \"1\"=\"1", "%", "key", "value", "ключ 鍵", ""};
    for (const char* name : {"setHostConfigToDB", "setValueToDB"})
        for (const char* key : keys)
            EXPECT_EQ(set(name, key, (std::string(name) + "=" + key).c_str()), 0) << key;
    for (const char* key : keys) {
        EXPECT_EQ(get("getHostConfigFromDB", key), std::string("setHostConfigToDB=") + key) << key;
        EXPECT_EQ(get("getValueFromDB", key), std::string("setValueToDB=") + key) << key;
    }
    EXPECT_EQ(get("getValueFromDB", "absent"), "");
    EXPECT_EQ(set("setValueToDB", "plain", "second"), 0); // replaces
    EXPECT_EQ(get("getValueFromDB", "plain"), "second");
    // A null key and value are accepted, and reading the null key then returns empty text.
    EXPECT_EQ(set("setValueToDB", nullptr, nullptr), 0);   // NULL reads as empty text
    EXPECT_EQ(get("getValueFromDB", nullptr), "");
}

TEST_F(SdkConfig, LoadAllInRowOrder)
{
    init();
    // An empty store serialises as JSON null, not as an empty array.
    EXPECT_EQ(loadAll(), "null");
    EXPECT_EQ(set("setValueToDB", "b", "2"), 0);
    EXPECT_EQ(set("setValueToDB", "a", "1"), 0);
    // Rows come back in the order they were inserted, b before a, not sorted by key.
    const auto rows = nlohmann::json::parse(loadAll());
    const auto expected = nlohmann::json::parse(R"([{"key":"b","value":"2"},{"key":"a","value":"1"}])");
    EXPECT_EQ(rows, expected);
}

TEST_F(SdkConfig, BatchCases)
{
    init();
    struct Case {
        const char* batch;
        const char* stored; // loadAll afterwards
    };
    // Input that is not an array of objects stores nothing. Inside an array, a missing member is
    // stored as empty text, while an entry whose key or value is present but not a string is
    // skipped. Results accumulate across cases.
    const Case cases[] = {
        {"not json", "null"},
        {R"({"key":"a","value":"1"})", "null"},
        {R"(["a", 5, null])", "null"},
        {R"([{"key":"a"},{"value":"v"},{"key":"b","value":5},{"key":7,"value":"x"},{"key":"c","value":"3"}])",
         R"([{"key":"a","value":""},{"key":"","value":"v"},{"key":"c","value":"3"}])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(library_.call("setBatchValueToDB", c.batch), 0) << c.batch;
        EXPECT_EQ(loadAll(), c.stored) << c.batch;
    }
    // A null batch also returns 0. Some call must log a parse failure with its input masked as
    // ***.
    EXPECT_EQ(library_.call("setBatchValueToDB", nullptr), 0);
    library_.unload();
    bool parseLine = false;
    for (const std::string& line : qmtest::lumbraLogTexts("info"))
        parseLine = parseLine || line.rfind("setBatchValueToDB: parse json failed, ***, reason: ", 0) == 0;
    EXPECT_TRUE(parseLine);
}

TEST_F(SdkConfig, SecretValuesAreMaskedInEntryLines)
{
    init();
    // accessToken and Password are treated as secret names, so their values appear as *** in entry
    // lines while theme's value is logged as is. The stored value itself is not masked.
    EXPECT_EQ(set("setHostConfigToDB", "accessToken", "tok-123"), 0);
    EXPECT_EQ(set("setValueToDB", "theme", "dark"), 0);
    EXPECT_EQ(library_.call("setBatchValueToDB", R"([{"key":"Password","value":"pw-456"}])"), 0);
    EXPECT_EQ(get("getValueFromDB", "Password"), "pw-456");
    library_.unload();
    std::string all;
    for (const std::string& line : qmtest::lumbraLogLines())
        all += line + "\n";
    EXPECT_EQ(all.find("tok-123"), std::string::npos);
    EXPECT_EQ(all.find("pw-456"), std::string::npos);
    EXPECT_NE(all.find(" | accessToken,***"), std::string::npos);
    EXPECT_NE(all.find(" | theme,dark"), std::string::npos);
}

TEST_F(SdkConfig, RegistryValues)
{
    // The registry exports need no mainInit. A REG_DWORD written directly under the same key reads
    // back as its decimal text.
    const std::wstring key = L"SOFTWARE\\Halvory";
    EXPECT_EQ(set("setValueFromReg", "lang", "fr"), 0);
    EXPECT_EQ(get("getValueFromReg", "lang"), "fr");
    EXPECT_EQ(getRegValueText(HKEY_CURRENT_USER, key, L"lang").type, static_cast<DWORD>(REG_SZ));
    ASSERT_TRUE(setRegValue(HKEY_CURRENT_USER, key, L"count", REG_DWORD, std::any(DWORD{5})));
    EXPECT_EQ(get("getValueFromReg", "count"), "5");
    EXPECT_EQ(get("getValueFromReg", "missing"), "");

    // The same key path is written separately in the 64-bit and the 32-bit view of
    // HKEY_LOCAL_MACHINE. The library finds only the 32-bit value, which the last check locates
    // under WOW6432Node.
    ASSERT_TRUE(setRegValue(HKEY_LOCAL_MACHINE, key, L"only64", REG_SZ, std::any(std::wstring(L"a")), KEY_WOW64_64KEY));
    ASSERT_TRUE(setRegValue(HKEY_LOCAL_MACHINE, key, L"only32", REG_SZ, std::any(std::wstring(L"b")), KEY_WOW64_32KEY));
    EXPECT_EQ(get("getValueFromLocalMachineReg", "only64"), "");
    EXPECT_EQ(get("getValueFromLocalMachineReg", "only32"), "b");
    EXPECT_EQ(getRegValueText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Halvory", L"only32").text, L"b");
}

} // namespace
