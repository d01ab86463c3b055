// Records that carry the rows of the per-sync-root tables and of the temporary storage area.
#pragma once

#include <cstdint>
#include <string>

// One row of a sync root's file table.
struct SandboxObject {
    std::int64_t id = -1;
    std::string file_path;
    std::int64_t version = 1;
    std::int64_t dir = 0;
    std::string hash;
    std::string ctime;
    std::string mtime;
    std::int64_t size = 0;
    std::int64_t unpopulated = 1;
};

// A sync root as listed from the database.
struct SandboxInfo {
    std::string id;
    std::string name;
};

// One row of the temporary storage area.
struct TempStorageEntry {
    std::int64_t id = -1;
    std::wstring source_path;
    std::wstring dest_path;
    std::int64_t dir = 0;
    std::int64_t size = 0;
    std::string opType;
    std::int64_t time = 0;
    std::string account;
};
