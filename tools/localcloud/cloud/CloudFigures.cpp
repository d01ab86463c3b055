/*
 * Keeps each user's traffic and space figures in the figures table and the sync history in the
 * history table, all through the shared CloudStore. The two setters read the current row, or the
 * defaults, and write all four figures back, so setting traffic keeps the space figures and
 * setting space keeps the traffic figures. A history page uses one WHERE clause for both the count
 * and the page query, so total and entries cover the same selection.
 */
#include "tools/localcloud/cloud/CloudFigures.h"

namespace qm::localcloud {
namespace {

// 10 << 30 is 10737418240 bytes. It is the total for both traffic and space when a user has no
// row.
constexpr std::int64_t kDefaultTotal = std::int64_t{10} << 30;

} // namespace

Figures CloudFigures::figures(const std::string& user)
{
    db::SqlRows rows;
    // A failed query and a missing row both give the defaults, with nothing used.
    if (!store_.query("SELECT traffic_total, traffic_used, space_total, space_used FROM figures WHERE user_id = ?",
                      {user}, rows)
        || rows.empty())
        return {kDefaultTotal, 0, kDefaultTotal, 0};
    return {rows[0].at(0).integer, rows[0].at(1).integer, rows[0].at(2).integer, rows[0].at(3).integer};
}

bool CloudFigures::store(const std::string& user, const Figures& figures)
{
    return store_.exec("INSERT OR REPLACE INTO figures(user_id, traffic_total, traffic_used, space_total, space_used)"
                       " VALUES(?, ?, ?, ?, ?)",
                       {user, figures.trafficTotal, figures.trafficUsed, figures.spaceTotal, figures.spaceUsed});
}

bool CloudFigures::setTraffic(const std::string& user, std::int64_t total, std::int64_t used)
{
    // A user without a row starts from the defaults, so the first setTraffic also stores the
    // default space figures.
    Figures current = figures(user);
    current.trafficTotal = total;
    current.trafficUsed = used;
    return store(user, current);
}

bool CloudFigures::setSpace(const std::string& user, std::int64_t total, std::int64_t used)
{
    Figures current = figures(user);
    current.spaceTotal = total;
    current.spaceUsed = used;
    return store(user, current);
}

std::string historyOperation(const std::string& change)
{
    // The match is exact and case-sensitive. Any other text, including "ADD" itself, is returned
    // as it is.
    static const std::pair<const char*, const char*> kOperations[] = {
        {"add", "ADD"}, {"change", "COVER"}, {"delete", "DELETE"}, {"rename", "RENAME"}, {"move", "MOVE"}};
    for (const auto& [name, operation] : kOperations) {
        if (change == name)
            return operation;
    }
    return change;
}

bool CloudFigures::addHistory(const std::string& user, const HistoryEntry& entry)
{
    // An empty time is filled with the current local time, in the form that nowText writes.
    return store_.exec("INSERT INTO history(user_id, file_id, filename, path, op_type, size, type, time)"
                       " VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                       {user, entry.fileId, entry.filename, entry.path, entry.opType, entry.size,
                        std::int64_t{entry.type}, entry.time.empty() ? nowText() : entry.time});
}

HistoryPage CloudFigures::history(const std::string& user, const std::string& search, std::int64_t page,
                                  std::int64_t pageSize)
{
    const std::string where = " FROM history WHERE user_id = ? AND instr(filename, ?) > 0";
    HistoryPage result;
    result.total = store_.number("SELECT COUNT(*)" + where, {user, search});
    db::SqlRows rows;
    // Pages count from 1, so page 3 with pageSize 20 gives OFFSET 40. The ids descend, so the
    // newest entries come first. A failed query leaves entries empty while total is still set.
    if (!store_.query("SELECT id, file_id, filename, path, op_type, size, type, time" + where
                          + " ORDER BY id DESC LIMIT ? OFFSET ?",
                      {user, search, pageSize, (page - 1) * pageSize}, rows))
        return result;
    for (const db::SqlRow& row : rows) {
        result.entries.push_back({row.at(0).integer, row.at(1).integer, row.at(2).text, row.at(3).text, row.at(4).text,
                                  row.at(5).integer, static_cast<int>(row.at(6).integer), row.at(7).text});
    }
    return result;
}

} // namespace qm::localcloud
