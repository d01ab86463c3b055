// The notification that the channel sends for a change of the cloud tree.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/localcloud/cloud/CloudTree.h"

namespace qm::localcloud {

// The push for a control operation ("add", "change", "rename", "move", "delete") on `item`,
// now at newPath (for "delete" the path it had) and before at oldPath; null for another op.
nlohmann::json treeChangePush(const std::string& op, const CloudItem& item, const std::string& newPath,
                              const std::string& oldPath);

// The traffic push: the allowance (-1 for no limit) and the traffic used.
nlohmann::json trafficPush(std::int64_t total, std::int64_t used);

} // namespace qm::localcloud
