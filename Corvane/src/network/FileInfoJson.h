// Reading the cloud file record from an entry of a service reply.
#pragma once

#include <nlohmann/json.hpp>

#include "Corvane/src/model/FileInfo.h"

namespace qm {

// "filename", "type", "size", "fileId", "createAt" and "updateAt"; a missing member keeps its
// default. Throws nlohmann::json::exception when a member has another type: callers catch it
// and treat the whole reply as failed.
fileInfo_t fileInfoFromJson(const nlohmann::json& entry);

} // namespace qm
