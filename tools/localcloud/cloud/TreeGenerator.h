// Makes a cloud tree from a few parameters, for the demo, end-to-end tests and benchmarks:
// `files` files spread over a tree of folders `depth` levels deep and `width` folders wide
// below `root` (a sync folder), sizes drawn evenly from [minSize, maxSize], and a share of the
// names with CJK characters and a share with blanks and punctuation. The same seed makes the
// same tree.
#pragma once

#include <cstdint>
#include <string>

#include "tools/localcloud/cloud/CloudTree.h"

namespace qm::localcloud {

struct TreeShape {
    std::string root = "/Sync";
    std::int64_t files = 100;
    int depth = 2;
    int width = 3;
    std::int64_t minSize = 0;
    std::int64_t maxSize = 4096;
    double cjkShare = 0.2;
    double blankShare = 0.2;
    std::uint64_t seed = 1;
};

struct GeneratedTree {
    bool ok = false;
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

// False (with one log line) for a shape out of range: files 0 to 1,000,000, depth 0 to 32,
// width 1 to 1000, 0 <= minSize <= maxSize <= 1 GiB, shares within [0, 1], a valid root.
bool shapeValid(const TreeShape& shape);

GeneratedTree generateTree(CloudStore& store, const std::string& user, const TreeShape& shape);

} // namespace qm::localcloud
