#include "CommonPart/database/UserConfig.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/KeptConnection.h"
#include "CommonPart/database/KeyValueAccess.h"
#include "CommonPart/database/SecretMask.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/text/BoundedJson.h"

using qm::db::Connection;

namespace {

// How a stored per-user text reads.
enum class StoredShape { Object, OtherJson, NotJson };

// The stored text as a JSON object: empty text and JSON null read as an empty object; any other
// well-formed JSON value reads as OtherJson, text that is not JSON as NotJson with `failure`
// holding the parser's message.
StoredShape parseUserValues(const std::string& stored, nlohmann::json& document, std::string& failure)
{
    document = nlohmann::json::object();
    if (stored.empty())
        return StoredShape::Object;
    try {
        nlohmann::json parsed = qm::parseJson(stored);
        if (parsed.is_null())
            return StoredShape::Object;
        if (!parsed.is_object())
            return StoredShape::OtherJson;
        document = std::move(parsed);
        return StoredShape::Object;
    } catch (const nlohmann::json::exception& error) {
        failure = error.what();
    }
    return StoredShape::NotJson;
}

void logParseFailure(const std::string& key, const std::string& stored, const std::string& failure)
{
    spdlog::error("json parse failed, {},{}", qm::db::loggableValue(key, stored), failure);
}

void logWriteFailure(const std::string& key, const std::string& value, const std::string& error)
{
    spdlog::error("Insert config value failed. key={},value={},{}", key, qm::db::loggableValue(key, value), error);
}

} // namespace

// The read, the change and the write run in one write transaction, so that a member another
// writer stores meanwhile is never lost. A read that fails ends it at once: only a lock held by
// another connection is worth another attempt, and the transaction already holds the write lock.
void setUserConfigValue(const std::string& key, const std::string& value)
{
    Connection db(qm::db::keptDatabase());
    if (!db)
        return;
    std::string stored;
    std::string failure;
    std::string failedKey;
    std::string error;
    const bool written = qm::db::writeTransactionWithRetry(
        db.get(),
        [&] {
            std::string userId;
            failedKey = key;
            if (!qm::db::readKeyValue(db.get(), qm::db::kBrevanConfigTable, key, stored))
                return false;
            failedKey = kUserIdKey;
            if (!qm::db::readKeyValue(db.get(), qm::db::kBrevanConfigTable, kUserIdKey, userId))
                return false;
            failedKey.clear();
            nlohmann::json document;
            failure.clear();
            if (parseUserValues(stored, document, failure) == StoredShape::OtherJson)
                failure = "not a JSON object";
            document[userId] = value;
            const std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return qm::db::execBound(db.get(),
                                     "INSERT OR REPLACE INTO " + qm::db::kBrevanConfigTable
                                         + " (key, value) VALUES(?, ?);",
                                     {key, text});
        },
        error);
    if (written && !failure.empty())
        logParseFailure(key, stored, failure);
    if (written)
        return;
    if (!failedKey.empty())
        spdlog::error("[DB] Select config failed. Key={}, {}", failedKey, error);
    else
        logWriteFailure(key, value, error);
}

// Never changes a stored value that is well-formed JSON; only text that is not JSON at all is
// cleared, as the next writer would replace it anyway.
std::string getUserConfigValue(const std::string& key)
{
    Connection db(qm::db::keptDatabase());
    if (!db)
        return std::string();
    std::string stored;
    std::string userId;
    if (!qm::db::readConfigValue(db.get(), key, stored) || !qm::db::readConfigValue(db.get(), kUserIdKey, userId))
        return std::string();
    std::string failure;
    nlohmann::json document;
    const StoredShape shape = parseUserValues(stored, document, failure);
    if (shape == StoredShape::NotJson) {
        logParseFailure(key, stored, failure);
        // Cleared only while it still holds the text read, so a value written meanwhile stays.
        if (!qm::db::execBound(db.get(),
                               "UPDATE " + qm::db::kBrevanConfigTable + " SET value = '' WHERE key = ? AND value = ?;",
                               {key, stored}))
            logWriteFailure(key, std::string(), lastDbError(db.get()));
        return std::string();
    }
    const auto member = document.find(userId);
    if (member == document.end() || !member->is_string())
        return std::string();
    return member->get<std::string>();
}
