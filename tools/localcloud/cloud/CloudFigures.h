// Traffic and space figures and the sync history of each user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/localcloud/cloud/CloudStore.h"

namespace qm::localcloud {

struct Figures {
    std::int64_t trafficTotal = 0;
    std::int64_t trafficUsed = 0;
    std::int64_t spaceTotal = 0;
    std::int64_t spaceUsed = 0;
};

struct HistoryEntry {
    std::int64_t id = 0;
    std::int64_t fileId = 0;
    std::string filename;
    std::string path;
    std::string opType;
    std::int64_t size = 0;
    int type = 0;
    std::string time;
};

struct HistoryPage {
    std::vector<HistoryEntry> entries;
    std::int64_t total = 0;
};

// The operation of a tree change as the history reports it: "add" -> "ADD", "change" ->
// "COVER", "delete" -> "DELETE", "rename" -> "RENAME", "move" -> "MOVE"; other names unchanged.
std::string historyOperation(const std::string& change);

class CloudFigures {
public:
    explicit CloudFigures(CloudStore& store) : store_(store) {}

    // The user's figures; a user without any gets the defaults (10 GiB of each, none used).
    Figures figures(const std::string& user);
    bool setTraffic(const std::string& user, std::int64_t total, std::int64_t used);
    bool setSpace(const std::string& user, std::int64_t total, std::int64_t used);

    bool addHistory(const std::string& user, const HistoryEntry& entry);
    // Newest first, optionally only entries whose file name contains `search`. Entries are kept
    // as given (opType is the history's operation, see historyOperation).
    HistoryPage history(const std::string& user, const std::string& search, std::int64_t page, std::int64_t pageSize);

private:
    bool store(const std::string& user, const Figures& figures);

    CloudStore& store_;
};

} // namespace qm::localcloud
