#include "CommonPart/database/UserConfig.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/KeyValueAccess.h"
#include "CommonPart/database/SecretMask.h"
#include "CommonPart/database/SqlRunner.h"

using qm::db::Connection;

namespace {

// The stored text as a JSON value. Empty text reads as null; text that is not a JSON object
// (or null) leaves `failure` holding the reason and reads as null.
nlohmann::json parseUserValues(const std::string& stored, std::string& failure)
{
    failure.clear();
    if (stored.empty())
        return nullptr;
    try {
        nlohmann::json document = nlohmann::json::parse(stored);
        if (document.is_object() || document.is_null())
            return document;
        failure = "not a JSON object";
    } catch (const nlohmann::json::exception& error) {
        failure = error.what();
    }
    return nullptr;
}

void logParseFailure(const std::string& key, const std::string& stored, const std::string& failure)
{
    spdlog::error("json parse failed, {},{}", qm::db::loggableValue(key, stored), failure);
}

void logWriteFailure(sqlite3* db, const std::string& key, const std::string& value)
{
    spdlog::error("Insert config value failed. key={},value={},{}", key, qm::db::loggableValue(key, value),
                  lastDbError(db));
}

} // namespace

// The read, the change and the write run in one write transaction, so that a member another
// writer stores meanwhile is never lost.
void setUserConfigValue(const std::string& key, const std::string& value)
{
    Connection db(openDatabase());
    if (!db)
        return;
    std::string stored;
    std::string failure;
    const bool written = qm::db::writeTransactionWithRetry(db.get(), [&] {
        std::string userId;
        if (!qm::db::readConfigValue(db.get(), key, stored) || !qm::db::readConfigValue(db.get(), kUserIdKey, userId))
            return false;
        nlohmann::json document = parseUserValues(stored, failure);
        document[userId] = value;
        const std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return qm::db::execBound(db.get(),
                                 "INSERT OR REPLACE INTO " + qm::db::kBrevanConfigTable + " (key, value) VALUES(?, ?);",
                                 {key, text});
    });
    if (!failure.empty())
        logParseFailure(key, stored, failure);
    if (!written)
        logWriteFailure(db.get(), key, value);
}

std::string getUserConfigValue(const std::string& key)
{
    Connection db(openDatabase());
    if (!db)
        return std::string();
    std::string stored;
    std::string userId;
    if (!qm::db::readConfigValue(db.get(), key, stored) || !qm::db::readConfigValue(db.get(), kUserIdKey, userId))
        return std::string();
    std::string failure;
    const nlohmann::json document = parseUserValues(stored, failure);
    if (!failure.empty()) {
        logParseFailure(key, stored, failure);
        // Cleared only while it still holds the text read, so a value written meanwhile stays.
        if (!qm::db::execBound(db.get(),
                               "UPDATE " + qm::db::kBrevanConfigTable + " SET value = '' WHERE key = ? AND value = ?;",
                               {key, stored}))
            logWriteFailure(db.get(), key, std::string());
        return std::string();
    }
    const auto member = document.is_object() ? document.find(userId) : document.end();
    if (member == document.end() || !member->is_string())
        return std::string();
    return member->get<std::string>();
}
