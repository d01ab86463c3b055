// The engine's own changes as the change handler holds them, and which monitor events they
// take. While a change runs, every event of its kind at its paths is its own (for a delete or
// the old place of a rename or a move, also the paths below). Once it is done it still takes
// the echoes of what it took away (removals at or below the removed place; the new name at
// the new place once; a new placeholder's added record) until they have come, and is dropped at
// the first event that shows a new item where it removed one, or one taken from where it put
// one: those are the user's. Used on the handler's strand only.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "Corvane/src/changes/OwnChange.h"

namespace qm {

class OwnChangeEvents {
public:
    using Clock = std::chrono::steady_clock;

    struct Intent {
        std::uint64_t number = 0;
        OwnChangeKind kind = OwnChangeKind::Update;
        std::set<std::string> paths;  // normal form; a rename's or a move's new path
        std::string oldPath;          // normal form; a rename's or a move's old path
    };

    void open(Intent intent);
    // The change is done. Returns the paths whose events an update, a conversion or a
    // dehydration took while it ran: a write made there just after its mark came in that
    // window too, so they are looked at once more as changes of the user's.
    std::vector<std::string> close(std::uint64_t number, Clock::time_point now);
    // Whether the event (FILE_ACTION_* of a path in any form) is the echo of one of the
    // engine's changes; an echo is taken.
    bool take(int action, const std::string& path, Clock::time_point now);
    bool empty() const { return intents_.empty(); }

private:
    struct Held {
        Intent intent;
        bool done = false;
        Clock::time_point doneAt{};
        bool oldSeen = false;
        bool newSeen = false;
        std::set<std::string> addedSeen; // a new placeholder's paths whose added record came while it ran
        std::set<std::string> taken;     // an update's paths whose events it took while it ran
    };
    enum class Verdict { Other, Take, TakeLast, Drop };

    static Verdict whileRunning(Held& held, int action, const std::string& path);
    static Verdict afterwards(Held& held, int action, const std::string& path);
    void dropStale(Clock::time_point now);

    std::list<Held> intents_;
};

} // namespace qm
