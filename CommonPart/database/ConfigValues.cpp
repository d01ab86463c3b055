/*
 * Reads and writes key/value configuration tables in three kinds of database. brevanConfig and the
 * sync-root tables live in the shared database reached through keptDatabase(). hostConfig is
 * reached through a thread's kept connection per path, and electronConfig through a fresh
 * connection on each call. The private setValue and getValue give every bound table one insert
 * path and one read path, and log with that table's own KeyValueTable lines. The insert uses
 * INSERT OR REPLACE, so a second write of a key replaces its row; the read uses
 * readCommittedKeyValue. The remaining functions query directly and neither use nor fill the kept
 * values.
 */
#include "CommonPart/database/ConfigValues.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/database/CommittedValues.h"
#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/KeptConnection.h"
#include "CommonPart/database/KeyValueAccess.h"
#include "CommonPart/database/SecretMask.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/text/TextConversion.h"

using qm::db::Connection;
using qm::db::SqlRows;

namespace {

// The log lines of one key/value table's bound setter and getter.
struct KeyValueTable {
    // Held by reference to the table-name constant, not copied; the format strings take key, value
    // and error, or key and error for the select line.
    const std::string& name;
    const char* prepareFailed;
    const char* insertFailed;
    const char* selectFailed;
};

const KeyValueTable kBrevanConfig{qm::db::kBrevanConfigTable, "Prepare insert failed. key={},value={},{}",
                                  "Insert config value failed. key={},value={},{}",
                                  "[DB] Select config failed. Key={}, {}"};
const KeyValueTable kHostConfig{qm::db::kHostConfigTable, "Prepare Host insert failed. key={},value={},{}",
                                "Insert Host config value failed. key={},value={},{}",
                                "[DB] Select Host config failed. Key={}, {}"};
const KeyValueTable kElectronConfig{qm::db::kElectronConfigTable,
                                    "Prepare Host insert failed. key={},value={},{}",
                                    "Insert Elec config value failed. key={},value={},{}",
                                    "[DB] Select Elec config failed. Key={}, {}"};

// Success and answer are separate: false means the sqlite_master query failed after a single
// attempt, while listed tells whether a table of exactly that name exists.
bool tableListed(sqlite3* db, const std::string& table, bool& listed)
{
    SqlRows rows;
    if (!qm::db::queryWithRetry(db, "SELECT * FROM sqlite_master where type = 'table' and name = ?;",
                                {table}, 1, rows))
        return false;
    listed = !rows.empty();
    return true;
}

bool createKeyValueTable(sqlite3* db, const std::string& table)
{
    bool listed = false;
    bool ok = tableListed(db, table, listed);
    // The table is created only when the lookup succeeded and found nothing. A failed lookup and a
    // failed create are logged with the same line.
    if (ok && !listed)
        ok = execWithRetry(db, "CREATE TABLE '" + table + "'(key TEXT PRIMARY KEY NOT NULL,value TEXT);");
    if (!ok)
        spdlog::error("{}", lastDbError(db));
    return ok;
}

bool createTableAt(const std::string& path, const std::string& table, sqlite3* opened, const char* openFailed)
{
    // A null handle from a failed open is caught by the test below and logged with the path, not
    // the SQLite error.
    Connection db(opened);
    if (!db) {
        spdlog::error(fmt::runtime(openFailed), path);
        return false;
    }
    return createKeyValueTable(db.get(), table);
}

bool setValue(Connection db, const KeyValueTable& table, const std::string& key, const std::string& value)
{
    if (!db)
        return false;
    const std::string sql = "INSERT OR REPLACE INTO " + table.name + " (key, value) VALUES(?, ?);";
    std::string error;
    const qm::db::ExecOutcome outcome = qm::db::execBoundWhileLocked(db.get(), sql, {key, value}, error);
    if (outcome == qm::db::ExecOutcome::Done)
        return true;
    // The log line follows where execution stopped: NotPrepared takes the table's prepare line,
    // and any other outcome except Done takes its insert line. The value goes through
    // loggableValue rather than being logged raw.
    const char* line = outcome == qm::db::ExecOutcome::NotPrepared ? table.prepareFailed : table.insertFailed;
    spdlog::error(fmt::runtime(line), key, qm::db::loggableValue(key, value), error);
    return false;
}

std::string getValue(Connection db, const KeyValueTable& table, const std::string& key)
{
    if (!db)
        return std::string();
    std::string value;
    // On failure the value is empty, the same as for a missing key; only the log line tells the
    // two apart.
    if (!qm::db::readCommittedKeyValue(db.get(), table.name, key, value))
        spdlog::error(fmt::runtime(table.selectFailed), key, lastDbError(db.get()));
    return value;
}

// Going through a thread's kept connection lets getHostConfigValue answer from committed values.
// electronConfig opens a fresh connection on each call and so always reads its table.
Connection keptHostConfig(const std::string& databasePath)
{
    return qm::db::keptConnection(databasePath, [&] { return openHostConfigDatabase(databasePath); });
}

// Guards the two generic accessors, which splice the name into SQL. Only brevanConfig or a sandbox
// config name (the prefix plus 32 lowercase hex digits) passes; object tables and anything else
// are refused with a log line.
bool isKeyValueTableName(const std::string& table)
{
    if (table == qm::db::kBrevanConfigTable || qm::db::isSandboxConfigTableName(table))
        return true;
    spdlog::error("[DB] Refused table name: {}", table);
    return false;
}

} // namespace

namespace qm::db {

// True with an empty value when the key has no row; false only when the query still fails after
// kReadAttempts tries. The table name goes in unquoted, so callers pass only known names.
bool readKeyValue(sqlite3* db, const std::string& table, const std::string& key, std::string& value)
{
    SqlRows rows;
    value.clear();
    if (!queryWithRetry(db, "SELECT value FROM " + table + " WHERE key = ?;", {key}, kReadAttempts, rows))
        return false;
    if (!rows.empty())
        value = rows.front().at(0).text;
    return true;
}

// Reads on the caller's connection without the kept values and logs its own failure, unlike
// getConfigValue.
bool readConfigValue(sqlite3* db, const std::string& key, std::string& value)
{
    if (readKeyValue(db, kBrevanConfigTable, key, value))
        return true;
    spdlog::error(fmt::runtime(kBrevanConfig.selectFailed), key, lastDbError(db));
    return false;
}

} // namespace qm::db

bool createConfigTable()
{
    Connection db(qm::db::keptDatabase());
    return db && createKeyValueTable(db.get(), qm::db::kBrevanConfigTable);
}

bool configTableExists()
{
    Connection db(qm::db::keptDatabase());
    bool listed = false;
    // False when the database cannot be opened, when the lookup fails, or when no such table
    // exists.
    return db && tableListed(db.get(), qm::db::kBrevanConfigTable, listed) && listed;
}

bool createHostConfigTable(const std::string& databasePath)
{
    return createTableAt(databasePath, qm::db::kHostConfigTable, openHostConfigDatabase(databasePath),
                         "open host config SQL failed, path: {}");
}

bool createElectronConfigTable(const std::string& databasePath)
{
    return createTableAt(databasePath, qm::db::kElectronConfigTable,
                         openElectronConfigDatabase(databasePath), "open elec config SQL failed, path: {}");
}

bool setConfigValue(const char* key, const char* value)
{
    // A null key or value is stored as empty text rather than refused.
    return setValue(qm::db::keptDatabase(), kBrevanConfig, key != nullptr ? key : "", value != nullptr ? value : "");
}

bool setConfigValueW(const char* key, const wchar_t* value)
{
    const std::wstring wide = value != nullptr ? std::wstring(value) : std::wstring();
    // The temporary UTF-8 string lives until the end of the full expression, which covers the
    // setConfigValue call.
    return setConfigValue(key, wideToUtf8(wide).c_str());
}

std::string getConfigValue(const char* key)
{
    return getValue(qm::db::keptDatabase(), kBrevanConfig, key != nullptr ? key : "");
}

// Queries directly with a single attempt, not through readCommittedKeyValue. A failed query is
// logged and still returns an empty buffer.
wchar_t* getConfigValueW(const char* key)
{
    Connection db(qm::db::keptDatabase());
    if (!db)
        return nullptr;
    SqlRows rows;
    std::wstring value;
    const std::string keyText = key != nullptr ? key : "";
    if (!qm::db::queryWithRetry(db.get(), "SELECT value FROM " + qm::db::kBrevanConfigTable + " WHERE key=?;",
                                {keyText}, 1, rows))
        spdlog::error(fmt::runtime(kBrevanConfig.selectFailed), keyText, lastDbError(db.get()));
    if (!rows.empty())
        value = utf8ToWide(rows.front().at(0).text);
    // Allocated with new[] even for an empty value, so the caller always gets a terminated string
    // to release with delete[].
    auto* buffer = new wchar_t[value.size() + 1];
    value.copy(buffer, value.size());
    buffer[value.size()] = L'\0';
    return buffer;
}

bool getAllConfigValues(const std::wstring& databasePath,
                        const std::function<void(const std::string&, const std::wstring&)>& callback)
{
    int result = SQLITE_OK;
    // Opens its own connection at the given path and creates the file when it is absent; on a new
    // file the SELECT then fails, because brevanConfig does not exist there.
    Connection db(openConnection(wideToUtf8(databasePath),
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX
                                     | SQLITE_OPEN_SHAREDCACHE,
                                 result));
    if (!db)
        return false;
    SqlRows rows;
    if (!qm::db::queryWithRetry(db.get(), "SELECT * FROM " + qm::db::kBrevanConfigTable, {},
                                qm::db::kReadAttempts, rows))
        return false;
    for (const auto& row : rows)
        callback(row.at(0).text, utf8ToWide(row.at(1).text));
    return true;
}

bool setHostConfigValue(const std::string& key, const std::string& value, const std::string& databasePath)
{
    return setValue(keptHostConfig(databasePath), kHostConfig, key, value);
}

std::string getHostConfigValue(const std::string& key, const std::string& databasePath)
{
    return getValue(keptHostConfig(databasePath), kHostConfig, key);
}

bool setElectronConfigValue(const std::string& key, const std::string& value, const std::string& databasePath)
{
    return setValue(Connection(openElectronConfigDatabase(databasePath)), kElectronConfig, key, value);
}

std::string getElectronConfigValue(const std::string& key, const std::string& databasePath)
{
    return getValue(Connection(openElectronConfigDatabase(databasePath)), kElectronConfig, key);
}

std::string getAllElectronConfigValues(const std::string& databasePath)
{
    Connection db(openElectronConfigDatabase(databasePath));
    if (!db)
        return std::string();
    SqlRows rows;
    if (!qm::db::queryWithRetry(db.get(), "SELECT key, value FROM " + qm::db::kElectronConfigTable + ";", {},
                                qm::db::kReadAttempts, rows)) {
        spdlog::error("[DB] Select All Elec config failed. {}", lastDbError(db.get()));
        return std::string();
    }
    nlohmann::json all;
    for (const auto& row : rows)
        all.push_back({{"key", row.at(0).text}, {"value", row.at(1).text}});
    // Invalid UTF-8 in a key or value is replaced rather than making dump throw.
    return all.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool setTableValue(const std::string& table, const std::string& key, const std::string& value)
{
    if (!isKeyValueTableName(table))
        return false;
    Connection db(qm::db::keptDatabase());
    if (!db)
        return false;
    // Takes execBoundWithRetry rather than setValue's locked path, and logs lastDbError because no
    // error text comes back.
    if (qm::db::execBoundWithRetry(db.get(), "INSERT OR REPLACE INTO '" + table + "' (key,value) VALUES(?, ?);",
                                   {key, value}))
        return true;
    spdlog::error("Insert table value failed. table={},key={},value={},{}", table, key,
                  qm::db::loggableValue(key, value), lastDbError(db.get()));
    return false;
}

std::string getTableValue(const std::string& table, const std::string& key)
{
    if (!isKeyValueTableName(table))
        return std::string();
    Connection db(qm::db::keptDatabase());
    std::string value;
    // Reads without the kept values. When the database cannot be opened, the empty value is
    // returned with no log line.
    if (db && !qm::db::readKeyValue(db.get(), table, key, value))
        spdlog::error("[DB] Select table value failed. Table={}, Key={}, {}", table, key, lastDbError(db.get()));
    return value;
}
