/*
 * Builds the channel's push messages. A table maps each control operation to its push type,
 * treeChangePush wraps one item's fields in a one-entry change list, and trafficPush reports the
 * allowance and usage.
 */
#include "tools/localcloud/cloud/TreeChangePush.h"

namespace qm::localcloud {
namespace {

struct PushKind {
    const char* op;
    const char* operationType;
    bool carriesOldPath;
};

// Control op, the push's operationType, and whether the entry carries "oldFilePath"; "change" is
// sent as COVER.
constexpr PushKind kKinds[] = {
    {"add", "ADD", false},        {"change", "COVER", false}, {"rename", "RENAME", true},
    {"move", "MOVE", true},       {"delete", "DELETE", false},
};

} // namespace

nlohmann::json treeChangePush(const std::string& op, const CloudItem& item, const std::string& newPath,
                              const std::string& oldPath)
{
    // Linear search of the five kinds; an op not in the table, such as "copy", falls through to a
    // null result.
    for (const PushKind& kind : kKinds) {
        if (op != kind.op)
            continue;
        // "sign" is 1 for a sync folder and 0 otherwise.
        nlohmann::json entry{{"newFilePath", newPath}, {"fileId", item.id},         {"type", item.type},
                             {"size", item.size},      {"sign", item.syncFolder ? 1 : 0},
                             {"createAt", item.createAt}, {"updateAt", item.updateAt}};
        if (kind.carriesOldPath)
            entry["oldFilePath"] = oldPath;
        return {{"operationType", kind.operationType}, {"changeInfoList", nlohmann::json::array({entry})}};
    }
    return nullptr;
}

nlohmann::json trafficPush(std::int64_t total, std::int64_t used)
{
    return {{"operationType", "FLOW"}, {"data", {{"total", total}, {"useTraffic", used}}}};
}

} // namespace qm::localcloud
