// What the pushes said of each item, in the order they came: the local path the last push about
// an item put it at, or that it deleted the item, with the push's number, and the paths pushed
// renames and moves took it away from. A listing page asked for before a push about an item is
// older than that push for the item; a push that makes an item at one path after an earlier push
// put it elsewhere or deleted it is older than that push (the service sent it late), and so is a
// rename or move onto a path that a later rename or move took the item away from. Kept for one
// push channel's life (a new sync root starts anew); every operation is safe on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

class PushedItems {
public:
    // Forgets every push: the channel of another run of the sync roots starts (their paths may
    // differ). The numbers go on.
    static void forget();
    // The number of the last push recorded: a page asked for now is older than every push
    // recorded after it.
    static std::uint64_t stamp();
    // A push put the item at the local path (added, restored, changed, renamed or moved).
    static void placed(std::int64_t id, const std::string& path);
    // A push renamed or moved the item from one local path to another.
    static void moved(std::int64_t id, const std::string& from, const std::string& to);
    // A push deleted the item.
    static void deleted(std::int64_t id);
    // Whether a pushed rename or move took the item away from the path, and no push put it there
    // again since.
    static bool leftFrom(std::int64_t id, const std::string& path);
    // Whether a push about the item was recorded after `stamp`.
    static bool pushedSince(std::int64_t id, std::uint64_t stamp);
    // What the last push about the item says of `path`: nothing (no push about it), that it put
    // the item there or at another path, or that it deleted the item.
    enum class Place { Unknown, Here, Elsewhere, Deleted };
    static Place placeOf(std::int64_t id, const std::string& path);
};

} // namespace qm
