// The local cloud's state file ("cloud.db" in its data folder): one SQLite connection shared by
// the service's threads (serialized), the schema, and the accounts that may log in.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "CommonPart/database/SqlRunner.h"

namespace qm::localcloud {

struct Account {
    std::string userId;
    std::string token;
};

class CloudStore {
public:
    // Opens (creating) the state file at a Linux path; false with one log line on failure.
    bool open(const std::string& path);
    sqlite3* db() const { return db_.get(); }
    // Held by callers that run several statements as one change.
    std::mutex& mutex() { return mutex_; }

    // The first account, made with a fresh random token when there is none yet.
    Account defaultAccount();
    // The user whose token this is; empty when none is.
    std::string userForToken(const std::string& token);

    bool query(const std::string& sql, const db::SqlValues& params, db::SqlRows& rows);
    bool exec(const std::string& sql, const db::SqlValues& params);
    // The first column of the first row as a number; 0 when there is none.
    std::int64_t number(const std::string& sql, const db::SqlValues& params);

private:
    bool createSchema();

    db::Connection db_;
    std::mutex mutex_;
};

// "%Y-%m-%d %H:%M:%S" in local time, as the service writes its time texts.
std::string timeText(long long secondsSinceEpoch);
std::string nowText();

} // namespace qm::localcloud
