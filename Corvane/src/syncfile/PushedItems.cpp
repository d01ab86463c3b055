#include "Corvane/src/syncfile/PushedItems.h"

#include <mutex>
#include <set>
#include <unordered_map>

namespace qm {
namespace {

struct LastPush {
    std::uint64_t number = 0;
    bool deleted = false;
    std::string path;
    std::set<std::string> left; // the paths pushed renames and moves took the item away from
};

struct Record {
    std::mutex mutex;
    std::uint64_t last = 0;
    std::unordered_map<std::int64_t, LastPush> items;
};

// Never destroyed: detached threads may still ask at exit.
Record& record()
{
    static Record* const pushes = new Record();
    return *pushes;
}

void note(std::int64_t id, bool deleted, const std::string& path, const std::string& from = std::string())
{
    if (id <= 0)
        return;
    Record& pushes = record();
    std::lock_guard<std::mutex> lock(pushes.mutex);
    LastPush& item = pushes.items[id];
    item.number = ++pushes.last;
    item.deleted = deleted;
    item.path = path;
    item.left.erase(path);
    if (!from.empty() && from != path)
        item.left.insert(from);
}

} // namespace

void PushedItems::forget()
{
    Record& pushes = record();
    std::lock_guard<std::mutex> lock(pushes.mutex);
    pushes.items.clear();
}

std::uint64_t PushedItems::stamp()
{
    Record& pushes = record();
    std::lock_guard<std::mutex> lock(pushes.mutex);
    return pushes.last;
}

void PushedItems::placed(std::int64_t id, const std::string& path)
{
    note(id, false, path);
}

void PushedItems::moved(std::int64_t id, const std::string& from, const std::string& to)
{
    note(id, false, to, from);
}

void PushedItems::deleted(std::int64_t id)
{
    note(id, true, std::string());
}

bool PushedItems::leftFrom(std::int64_t id, const std::string& path)
{
    Record& pushes = record();
    std::lock_guard<std::mutex> lock(pushes.mutex);
    const auto found = pushes.items.find(id);
    return found != pushes.items.end() && found->second.left.count(path) != 0;
}

bool PushedItems::pushedSince(std::int64_t id, std::uint64_t stamp)
{
    Record& pushes = record();
    std::lock_guard<std::mutex> lock(pushes.mutex);
    const auto found = pushes.items.find(id);
    return found != pushes.items.end() && found->second.number > stamp;
}

PushedItems::Place PushedItems::placeOf(std::int64_t id, const std::string& path)
{
    Record& pushes = record();
    std::lock_guard<std::mutex> lock(pushes.mutex);
    const auto found = pushes.items.find(id);
    if (found == pushes.items.end())
        return Place::Unknown;
    if (found->second.deleted)
        return Place::Deleted;
    return found->second.path == path ? Place::Here : Place::Elsewhere;
}

} // namespace qm
