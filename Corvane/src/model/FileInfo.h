// The cloud file record, copied by value wherever it goes.
#pragma once

#include <cstdint>
#include <string>

#include <QMetaType>

struct fileInfo_t {
    std::string filename;   // one path component, UTF-8
    std::int64_t fileId = 0;  // cloud file id; 0 means none
    std::int32_t type = 0;  // 1 folder, 0 file
    std::int64_t size = 0;
    std::string createAt;  // "%Y-%m-%d %H:%M:%S", local time
    std::string updateAt;
    std::string etag;  // the server's content tag
};

Q_DECLARE_METATYPE(fileInfo_t)
