// Helpers of the database tests: direct SQLite access to the files the layer writes, so the
// tests see the rows, the schema and the locks as another program would.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace qmtest {

using TextRows = std::vector<std::vector<std::string>>;

// An independent connection (private cache unless asked otherwise), closed at the end.
class RawDb {
public:
    explicit RawDb(const std::string& linuxPath, bool sharedCache = false);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* get() const { return db_; }
    // Runs statements; fails the test on an error.
    void exec(const std::string& sql);
    bool tryExec(const std::string& sql);
    // Every row of a query as texts (NULL as "<null>").
    TextRows query(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};

class DatabaseTest : public MachineTest {
protected:
    std::string databaseFolder() const { return machine.driveC() + "/ProgramData/OmbrixBrevan/DataBase"; }
    std::string sharedDbPath() const { return databaseFolder() + "/brevan.db"; }
    std::string eventDbPath() const { return databaseFolder() + "/syncEvent.db"; }
    // The schema text SQLite keeps for a table.
    std::string tableSql(const std::string& linuxPath, const std::string& table);
    // Puts the brevanConfig table and values into the shared database.
    void seedConfig(const std::vector<std::pair<std::string, std::string>>& values);
    // Runs `call` while another connection holds the shared database exclusively for `heldMs`;
    // the call must log no error.
    void whileHeldFor(int heldMs, const std::function<void()>& call);
};

} // namespace qmtest
