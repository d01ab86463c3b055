// The inotify events of one watch read from the kernel and not yet handled. Reading them all
// at once, before the slower per-item work, keeps the kernel's own queue (a fixed number of
// events per instance) from overflowing under a burst of changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace standin {

struct InotifyEvent {
    int wd = -1;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name;
};

class InotifyQueue {
public:
    // At most `limit` events are held; beyond it the rest stays in the kernel's queue.
    explicit InotifyQueue(std::size_t limit) : limit_(limit) {}

    // Reads the events waiting on the (non-blocking) inotify descriptor until it has none left
    // or the queue is full.
    void drain(int inotifyFd);

    bool empty() const { return events_.empty(); }
    // Takes the oldest event; false when there is none.
    bool take(InotifyEvent& event);
    void clear() { events_.clear(); }

private:
    std::size_t limit_;
    std::deque<InotifyEvent> events_;
};

} // namespace standin
