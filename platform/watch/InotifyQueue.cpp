/*
 * Fills the queue from the inotify descriptor in whole-buffer reads and hands the parsed events
 * out oldest first. drain tops the queue up, and take empties it one event at a time.
 */
#include "platform/watch/InotifyQueue.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace standin {

void InotifyQueue::drain(int inotifyFd)
{
    // Room for many events, and always for one with the longest name.
    alignas(inotify_event) char buffer[65536];
    while (events_.size() < limit_) {
        const ssize_t got = ::read(inotifyFd, buffer, sizeof buffer);
        // A result of 0, or -1 (EAGAIN once the non-blocking descriptor is empty), ends the drain;
        // read errors are not told apart from an empty queue.
        if (got <= 0)
            return;
        ssize_t offset = 0;
        while (offset + static_cast<ssize_t>(sizeof(inotify_event)) <= got) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            const ssize_t size = static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (offset + size > got)
                break;
            events_.push_back(InotifyEvent{event->wd, event->mask, event->cookie,
                                           event->len > 0 ? std::string(event->name) : std::string()});
            offset += size;
        }
    }
}

bool InotifyQueue::take(InotifyEvent& event)
{
    if (events_.empty())
        return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

} // namespace standin
