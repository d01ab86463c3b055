/*
 * Fills a cloud store with a generated tree inside one immediate transaction. The shape is
 * checked, the root added and marked as a sync folder, folders added level by level, then files
 * handed out round-robin over all folders. A single mt19937_64 seeded from the shape drives both
 * the name styles and the file sizes, so the order of draws fixes the tree for a seed. Any failed
 * add rolls the whole transaction back.
 */
#include "tools/localcloud/cloud/TreeGenerator.h"

#include <random>
#include <vector>

#include <spdlog/spdlog.h>

namespace qm::localcloud {
namespace {

class NameMaker {
public:
    NameMaker(const TreeShape& shape, std::mt19937_64& random) : shape_(shape), random_(random) {}

    std::string name(const std::string& stem, std::int64_t number, const char* extension)
    {
        // One draw per name picks its style: below cjkShare a CJK name, below cjkShare +
        // blankShare a name with blanks and punctuation, else a plain one. With shares 0.2 and
        // 0.2, a pick of 0.3 gives "My file #7 (copy), v1.2 & notes'.txt".
        const double pick = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
        const std::string n = std::to_string(number);
        if (pick < shape_.cjkShare)
            return "资料" + stem + n + "号文件" + extension;
        if (pick < shape_.cjkShare + shape_.blankShare)
            return "My " + stem + " #" + n + " (copy), v1.2 & notes'" + extension;
        return stem + "_" + n + extension;
    }

private:
    // Held by reference, so the shape and generator must outlive the maker; generateTree keeps
    // both on its stack.
    const TreeShape& shape_;
    std::mt19937_64& random_;
};

std::string contentOf(std::int64_t number, std::int64_t size)
{
    // The unit line is repeated and cut to exactly size bytes; size 0 gives empty content. For
    // number 3 the unit is 29 bytes, so size 50 gives one unit plus the first 21 bytes of the
    // next.
    const std::string unit = "file " + std::to_string(number) + " of the generated tree\n";
    std::string content;
    content.reserve(static_cast<size_t>(size));
    while (static_cast<std::int64_t>(content.size()) < size)
        content += unit;
    content.resize(static_cast<size_t>(size));
    return content;
}

// The folders' ids, breadth first: the root, then `width` below each folder down to `depth`.
bool addFolders(CloudTree& tree, const std::string& user, const TreeShape& shape, NameMaker& names,
                std::vector<std::int64_t>& folders)
{
    // Each level walks the parents added by the previous one: levelEnd is fixed before children
    // are pushed, so they wait for the next level. Depth 2 and width 3 give 1 + 3 + 9 = 13
    // folders; depth 0 leaves the root alone.
    size_t levelStart = 0;
    for (int level = 0; level < shape.depth; ++level) {
        const size_t levelEnd = folders.size();
        for (size_t parent = levelStart; parent < levelEnd; ++parent) {
            for (int i = 0; i < shape.width; ++i) {
                // Folder names are numbered by the current folder count, so each number is used
                // once.
                const std::string name = names.name("folder", static_cast<std::int64_t>(folders.size()), "");
                std::optional<CloudItem> folder = tree.addChild(user, folders[parent], name, 1);
                if (!folder)
                    return false;
                folders.push_back(folder->id);
            }
        }
        levelStart = levelEnd;
    }
    return true;
}

} // namespace

bool shapeValid(const TreeShape& shape)
{
    // The root must split into exactly one path part.
    const bool valid = shape.files >= 0 && shape.files <= 1'000'000 && shape.depth >= 0 && shape.depth <= 32
        && shape.width >= 1 && shape.width <= 1000 && shape.minSize >= 0 && shape.minSize <= shape.maxSize
        && shape.maxSize <= (std::int64_t{1} << 30) && shape.cjkShare >= 0 && shape.blankShare >= 0
        && shape.cjkShare + shape.blankShare <= 1.0 && splitServerPath(shape.root).size() == 1;
    if (!valid)
        spdlog::error("Local cloud: tree shape out of range (root {}, {} files, depth {}, width {})", shape.root,
                      shape.files, shape.depth, shape.width);
    return valid;
}

GeneratedTree generateTree(CloudStore& store, const std::string& user, const TreeShape& shape)
{
    GeneratedTree result;
    CloudTree tree(store);
    // BEGIN IMMEDIATE takes the write lock up front; when the shape is invalid or the lock fails,
    // nothing was begun and the result stays not ok with zero counts.
    if (!shapeValid(shape) || !store.exec("BEGIN IMMEDIATE", {}))
        return result;
    std::optional<CloudItem> root = tree.add(user, shape.root, 1);
    std::mt19937_64 random(shape.seed);
    NameMaker names(shape, random);
    std::vector<std::int64_t> folders;
    if (root)
        folders.push_back(root->id);
    // Short-circuit: a failed root, sync mark or folder add skips the file loop and leads to
    // ROLLBACK.
    bool ok = root && tree.setSyncFolder(user, root->id, true) && addFolders(tree, user, shape, names, folders);
    std::uniform_int_distribution<std::int64_t> sizes(shape.minSize, shape.maxSize);
    for (std::int64_t n = 0; ok && n < shape.files; ++n) {
        // folders is non-empty here because ok needs the root. File n goes to folders[n % count]
        // in breadth-first order; with 13 folders, file 14 lands in the second folder.
        const std::int64_t folder = folders[static_cast<size_t>(n) % folders.size()];
        const std::int64_t size = sizes(random);
        ok = tree.addChild(user, folder, names.name("file", n, ".txt"), 0, contentOf(n, size)).has_value();
        result.bytes += size;
    }
    // COMMIT runs only when every step succeeded; a failed COMMIT also makes the result not ok.
    ok = store.exec(ok ? "COMMIT" : "ROLLBACK", {}) && ok;
    result.ok = ok;
    result.folders = static_cast<std::int64_t>(folders.size());
    result.files = ok ? shape.files : 0;
    return result;
}

} // namespace qm::localcloud
