// The entries of one folder, in the order the file system lists them ("." and ".." included).
//
//     for (auto& entry : DirIterator(folder))
//         use(entry.name(), entry.path());
//
// begin() is a copy that shares the search with the original; the search is closed once, when
// the last iterator that shares it is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32.h"

class DirIterator {
public:
    explicit DirIterator(const std::string& folder);
    explicit DirIterator(const std::wstring& folder);

    DirIterator begin() const { return *this; }
    DirIterator end() const { return DirIterator(EndTag{}); }

    // True while this iterator has an entry; the right operand is not consulted.
    bool operator!=(const DirIterator& other) const;
    DirIterator& operator++();
    DirIterator& operator*() { return *this; }

    std::string name() const;
    // Folder, '\' and name; empty when the search could not start.
    std::string path() const;
    // What the search reported of the entry: its attributes and its size (0 for a folder).
    DWORD attributes() const { return findData_.dwFileAttributes; }
    std::int64_t size() const
    {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(findData_.nFileSizeHigh) << 32)
                                         | findData_.nFileSizeLow);
    }
    // All the search reported of the entry.
    const WIN32_FIND_DATAW& findData() const { return findData_; }
    // Whether the entry is a folder, as the listing reports it (a link by its target).
    bool isDirectory() const;

private:
    struct EndTag {};
    explicit DirIterator(EndTag) {}
    void start();

    struct Search;
    std::string folder_;
    std::shared_ptr<Search> search_;
    WIN32_FIND_DATAW findData_{};
    bool valid_ = false;
};
