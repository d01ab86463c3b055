#include "Corvane/src/changes/OwnChangeEvents.h"

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"

namespace qm {
namespace {

constexpr int kAdded = 1;
constexpr int kRemoved = 2;
constexpr int kModified = 3;
constexpr int kOldName = 4;
constexpr int kNewName = 5;

// A done change whose echoes never come (no monitor, a lost batch) is forgotten after this.
constexpr auto kLinger = std::chrono::seconds(30);

bool isGone(int action)
{
    return action == kRemoved || action == kOldName;
}

bool isNew(int action)
{
    return action == kAdded || action == kNewName;
}

bool isMove(OwnChangeKind kind)
{
    return kind == OwnChangeKind::Rename || kind == OwnChangeKind::Move;
}

// A change of an item where it stands: its echoes all come while it runs.
bool marksInPlace(OwnChangeKind kind)
{
    return kind == OwnChangeKind::Update || kind == OwnChangeKind::Convert || kind == OwnChangeKind::Dehydrate;
}

// The place the change takes an item away from: a delete's path, a rename's or a move's old one.
std::string removedPlace(const OwnChangeEvents::Intent& intent)
{
    if (intent.kind == OwnChangeKind::Delete && !intent.paths.empty())
        return *intent.paths.begin();
    return isMove(intent.kind) ? intent.oldPath : std::string();
}

std::string newPlace(const OwnChangeEvents::Intent& intent)
{
    return isMove(intent.kind) && !intent.paths.empty() ? *intent.paths.begin() : std::string();
}

bool under(const std::string& ancestor, const std::string& path)
{
    return !ancestor.empty() && isSubPathOf(ancestor, path);
}

} // namespace

void OwnChangeEvents::open(Intent intent)
{
    Held held;
    held.intent = std::move(intent);
    intents_.push_back(std::move(held));
}

std::vector<std::string> OwnChangeEvents::close(std::uint64_t number, Clock::time_point now)
{
    for (auto it = intents_.begin(); it != intents_.end(); ++it) {
        if (it->intent.number != number)
            continue;
        // An update leaves no echo that is not an in-sync item's; a delete, a rename and a
        // move wait for theirs, a new placeholder for its added record.
        const OwnChangeKind kind = it->intent.kind;
        if (marksInPlace(kind) || it->intent.paths.empty()) {
            const std::vector<std::string> taken(it->taken.begin(), it->taken.end());
            intents_.erase(it);
            return taken;
        }
        // Echoes that all came while it ran leave nothing to wait for: a later event at its
        // places is the user's (another item moved onto a new placeholder's name, say).
        for (const std::string& path : it->addedSeen)
            it->intent.paths.erase(path);
        const bool echoed = kind == OwnChangeKind::Delete ? it->oldSeen
                            : isMove(kind)                ? it->oldSeen && it->newSeen
                                                          : it->intent.paths.empty();
        if (echoed) {
            intents_.erase(it);
            return {};
        }
        it->done = true;
        it->doneAt = now;
        return {};
    }
    return {};
}

OwnChangeEvents::Verdict OwnChangeEvents::whileRunning(Held& held, int action, const std::string& path)
{
    const Intent& intent = held.intent;
    const std::string removed = removedPlace(intent);
    if (under(removed, path) && (isGone(action) || action == kModified)) {
        held.oldSeen = held.oldSeen || (path == removed && (intent.kind == OwnChangeKind::Delete ? action == kRemoved
                                                                                                 : isGone(action)));
        return Verdict::Take;
    }
    const std::string moved = newPlace(intent);
    if (under(moved, path) && (isNew(action) || action == kModified)) {
        held.newSeen = held.newSeen || (path == moved && isNew(action));
        return Verdict::Take;
    }
    if (intent.kind != OwnChangeKind::Delete && !isMove(intent.kind) && intent.paths.count(path) != 0 &&
        (isNew(action) || action == kModified)) {
        if (intent.kind == OwnChangeKind::Create && action == kAdded)
            held.addedSeen.insert(path);
        if (marksInPlace(intent.kind))
            held.taken.insert(path);
        return Verdict::Take;
    }
    return Verdict::Other;
}

OwnChangeEvents::Verdict OwnChangeEvents::afterwards(Held& held, int action, const std::string& path)
{
    Intent& intent = held.intent;
    const std::string removed = removedPlace(intent);
    if (under(removed, path)) {
        // A new item where the engine removed one was put there after the removal: from here
        // on every change there is the user's (or another own change's).
        if (isNew(action))
            return Verdict::Drop;
        if (!isGone(action))
            return Verdict::Other;
        if (intent.kind == OwnChangeKind::Delete)
            return path == removed && action == kRemoved ? Verdict::TakeLast : Verdict::Take;
        held.oldSeen = held.oldSeen || path == removed;
        return held.oldSeen && held.newSeen ? Verdict::TakeLast : Verdict::Take;
    }
    const std::string moved = newPlace(intent);
    if (!moved.empty()) {
        if (under(moved, path) && isGone(action))
            return Verdict::Drop;
        if (path != moved || !isNew(action) || held.newSeen)
            return Verdict::Other;
        held.newSeen = true;
        return held.oldSeen ? Verdict::TakeLast : Verdict::Take;
    }
    if (intent.kind != OwnChangeKind::Create || intent.paths.count(path) == 0)
        return Verdict::Other;
    // A new placeholder's added record is its last; a removal there is the user's.
    intent.paths.erase(path);
    const bool last = intent.paths.empty();
    if (action == kAdded)
        return last ? Verdict::TakeLast : Verdict::Take;
    return last ? Verdict::Drop : Verdict::Other;
}

void OwnChangeEvents::dropStale(Clock::time_point now)
{
    for (auto it = intents_.begin(); it != intents_.end();)
        it = it->done && now - it->doneAt > kLinger ? intents_.erase(it) : std::next(it);
}

bool OwnChangeEvents::take(int action, const std::string& eventPath, Clock::time_point now)
{
    if (intents_.empty())
        return false;
    dropStale(now);
    const std::string path = normalPath(eventPath);
    for (auto it = intents_.begin(); it != intents_.end();) {
        const Verdict verdict = it->done ? afterwards(*it, action, path) : whileRunning(*it, action, path);
        switch (verdict) {
        case Verdict::Take:
            return true;
        case Verdict::TakeLast:
            intents_.erase(it);
            return true;
        case Verdict::Drop:
            it = intents_.erase(it);
            break;
        case Verdict::Other:
            ++it;
            break;
        }
    }
    return false;
}

} // namespace qm
