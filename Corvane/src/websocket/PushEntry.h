// One entry of a push message's "changeInfoList", read with the members its operation needs.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/src/model/FileInfo.h"

namespace qm {

struct PushEntry {
    // Members to read, combined per operation.
    enum Member : unsigned {
        NewPath = 1u << 0,
        OldPath = 1u << 1,
        FileId = 1u << 2,
        Type = 1u << 3,
        Size = 1u << 4,
        Sign = 1u << 5,
        Times = 1u << 6, // createAt and updateAt
    };

    std::string newFilePath;
    std::string oldFilePath;
    bool sign = false;
    fileInfo_t info; // file id, type, size and times

    // Reads the members named in `members`; false, with one log line, when one is missing or
    // of another JSON type, or when a path is longer than the platform allows (the entry is then
    // skipped).
    bool read(const nlohmann::json& entry, unsigned members);
};

} // namespace qm
