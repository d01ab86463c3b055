/*
 * Builds a cloud file record from one JSON entry of a service reply, member by member, leaving
 * each absent member zero or empty.
 */
#include "Corvane/src/network/FileInfoJson.h"

namespace qm {

fileInfo_t fileInfoFromJson(const nlohmann::json& entry)
{
    fileInfo_t info;
    info.filename = entry.value("filename", std::string());
    info.type = entry.value("type", 0);
    info.size = entry.value("size", std::int64_t{0});
    info.fileId = entry.value("fileId", std::int64_t{0});
    info.createAt = entry.value("createAt", std::string());
    info.updateAt = entry.value("updateAt", std::string());
    return info;
}

} // namespace qm
