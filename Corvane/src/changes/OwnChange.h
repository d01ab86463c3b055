// A change the engine makes to the disk on the service's word, known by what it is rather than
// by when it happened. Made right before the change:
//
//     const OwnChange own(OwnChangeKind::Delete, path, fileId);
//     ... remove the item ...
//
// the object writes a row to the engine's own table (committed before it returns) and tells
// the change handler, which from then on takes the monitor's events of the change for the
// engine's own (same kind and path, or a path under a folder being removed) however long the
// change takes and also when they arrive after it; a user's change to the path after the
// engine's is still the user's. The change is done when the object goes out of scope (or at
// done()). A removal's row then stays until the change journal's stored position has passed
// it, so that the journal pass at start skips the change's records; a row left open by a kill
// is finished or undone at the next start (finishLeftOpenChanges).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

enum class OwnChangeKind { Delete, Rename, Move, Create, Update, Convert, Dehydrate };

const char* ownChangeKindName(OwnChangeKind kind);
// A removal (delete, rename, move) takes the item away from a path.
bool isRemovalKind(OwnChangeKind kind);

class OwnChange {
public:
    // One item: a delete (the item and all below it), a new placeholder, an update, a
    // conversion or a dehydration.
    OwnChange(OwnChangeKind kind, const std::string& path, std::int64_t fileId = 0);
    // A rename or a move of the item (and all below it) from `oldPath` to `path`.
    OwnChange(OwnChangeKind kind, const std::string& path, const std::string& oldPath, std::int64_t fileId);
    // Many items of one kind at once (a page of new placeholders).
    OwnChange(OwnChangeKind kind, const std::vector<std::string>& paths);
    ~OwnChange();
    OwnChange(const OwnChange&) = delete;
    OwnChange& operator=(const OwnChange&) = delete;

    // The change is made (also when it failed): its row is finished. Once only.
    void done();

    // The number given to the last change begun in this process.
    static std::uint64_t lastNumber();
    // The paths taken away (deleted, or the old path of a rename or a move) by the changes
    // begun after the given number; a path stands for all below it.
    static std::vector<std::string> removedSince(std::uint64_t number);

private:
    void begin(const std::vector<std::string>& paths, const std::string& oldPath, std::int64_t fileId);

    OwnChangeKind kind_;
    std::uint64_t number_ = 0;
    std::int64_t firstRow_ = 0;
    std::int64_t lastRow_ = -1;
    char drive_ = 0;
    bool done_ = false;
};

} // namespace qm
