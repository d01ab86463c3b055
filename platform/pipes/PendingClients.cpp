/*
 * Holds greetings and waiters in one vector in arrival order, so the first match of either kind is
 * always the oldest. fillPoll appends one pollfd per entry in that same order, which lets sweep
 * read the poll results by position; nothing may be added or removed between the two calls. sweep
 * rebuilds the list first and calls onRequest only after the swap, so the callback can add entries
 * without disturbing the loop. Every fd still in the list is owned here and closed on clear or
 * destruction; fds handed out by takeOldestWaiter or onRequest are not.
 */
#include "platform/pipes/PendingClients.h"

#include <algorithm>

#include <unistd.h>

namespace standin {
namespace {

// At this count addGreeting drops the oldest greeting to make room.
constexpr std::size_t kMaxGreetings = 64;
// At this count addWaiter refuses, and the caller keeps ownership of the fd.
constexpr std::size_t kMaxWaiters = 64;

} // namespace

PendingClients::~PendingClients()
{
    clear();
}

void PendingClients::clear()
{
    for (const Entry& entry : entries_)
        ::close(entry.fd);
    entries_.clear();
}

void PendingClients::addGreeting(int fd, Clock::time_point deadline)
{
    const auto greetings = std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.waiting; });
    // Example: with 64 greetings held, the 65th closes the first greeting found, which is the
    // earliest added because entries are only ever appended.
    if (static_cast<std::size_t>(greetings) >= kMaxGreetings) {
        const auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.waiting; });
        ::close(oldest->fd);
        entries_.erase(oldest);
    }
    entries_.push_back({fd, false, deadline});
}

bool PendingClients::addWaiter(int fd)
{
    const auto waiters = std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.waiting; });
    if (static_cast<std::size_t>(waiters) >= kMaxWaiters)
        return false;
    // A waiter has no deadline: fillPoll leaves it out of the time-out, and sweep never expires
    // it.
    entries_.push_back({fd, true, {}});
    return true;
}

bool PendingClients::hasWaiters() const
{
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.waiting; });
}

int PendingClients::takeOldestWaiter()
{
    const auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.waiting; });
    if (oldest == entries_.end())
        return -1;
    // The fd leaves the list unclosed; the caller now owns it.
    const int fd = oldest->fd;
    entries_.erase(oldest);
    return fd;
}

bool PendingClients::holds(int fd) const
{
    return std::any_of(entries_.begin(), entries_.end(), [fd](const Entry& e) { return e.fd == fd; });
}

int PendingClients::fillPoll(std::vector<pollfd>& fds, Clock::time_point now) const
{
    int timeOutMs = -1;
    for (const Entry& entry : entries_) {
        fds.push_back({entry.fd, POLLIN, 0});
        if (entry.waiting)
            continue;
        // Rounding up keeps poll from waking just before the deadline; a 40.2 ms gap gives 41. A
        // deadline already past gives a negative count, clamped to 0, so poll returns at once and
        // sweep closes that client.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(entry.deadline - now).count();
        const int ms = static_cast<int>(std::max<decltype(left)>(left, 0));
        // Starting from -1 means no time limit when only waiters are held.
        timeOutMs = timeOutMs < 0 ? ms : std::min(timeOutMs, ms);
    }
    return timeOutMs;
}

void PendingClients::sweep(const pollfd* results, Clock::time_point now, const std::function<void(int)>& onRequest)
{
    std::vector<int> arrived;
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        // Any event counts, including POLLHUP, so a greeting that hung up also goes to onRequest.
        const bool ready = results[i].revents != 0;
        // On a waiter, any event means it hung up or sent unexpected data, so it is closed.
        if (!entry.waiting && ready)
            arrived.push_back(entry.fd);
        else if (ready || (!entry.waiting && now >= entry.deadline))
            ::close(entry.fd); // a waiter that hung up, or a client that stayed silent
        else
            kept.push_back(entry);
    }
    entries_.swap(kept);
    for (int fd : arrived)
        onRequest(fd);
}

} // namespace standin
