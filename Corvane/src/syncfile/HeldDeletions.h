// The user's deletions found at start (items removed while the program was stopped), held while
// the start's listing runs: the listing leaves their items out instead of making them again, and
// after it each deletion goes to the service only while the service still holds the version its
// row names (the same id, and for a file the same size and content tag). What the service changed
// or made meanwhile stays there and comes back as placeholders: a file of another version or id
// at the path, and for a folder everything in it that its rows do not name (its unchanged items
// are still deleted).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "CommonPart/database/SandboxRecords.h"
#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/model/SyncTask.h"

namespace qm {

class ServiceEntryLook;

class HeldDeletions {
public:
    // The item at the path (missing locally) and the row it had.
    void hold(const std::string& path, const SandboxObject& row);
    bool empty() const { return items.empty(); }
    // Whether the listing is to leave out its entry of this id at this path.
    bool holdsBack(const std::string& path, std::int64_t id) const;
    // Weighs each held item against what the service holds now, sends the deletes of what it
    // still holds unchanged and brings the rest back; false when the service did not answer a
    // look (those items are neither sent nor brought back).
    bool send();

private:
    struct Held {
        std::string path;
        SandboxObject row;
    };
    struct Outcome {
        std::list<FileChangeEvent> deletes;
        std::vector<std::pair<std::string, fileInfo_t>> comeBack;
        bool answered = true;
    };

    bool underHeldFolder(const std::string& path) const;
    void weigh(const Held& item, ServiceEntryLook& look, Outcome& outcome) const;

    std::map<std::string, Held> items; // by normal path
};

} // namespace qm
