#include "platform/pipes/SpareKnocks.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/pipes/PipeHandshake.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxSpares = 32;
// Older spares are past or near the server's wait for the next request: a fresh connection
// then costs less than a request that meets a closed one.
constexpr auto kFreshFor = std::chrono::milliseconds(handshake::kRequestTimeOutMs * 4 / 5);

struct Spare {
    pid_t owner; // a forked child must not talk on its parent's connection
    // The thread that knocked: the server gives a waiter its turn on this connection, and
    // another thread's open must not take that turn from it.
    std::thread::id thread;
    std::string path;
    int fd;
    Clock::time_point kept;
};

std::mutex sparesMutex;
std::vector<Spare> spares;

// Closes the spares that are too old, or were kept by the parent of a forked process.
void dropStale()
{
    const pid_t self = ::getpid();
    const auto now = Clock::now();
    for (auto it = spares.begin(); it != spares.end();) {
        if (it->owner != self || now - it->kept > kFreshFor) {
            ::close(it->fd);
            it = spares.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

int takeSpareKnock(const std::string& path)
{
    std::lock_guard<std::mutex> lock(sparesMutex);
    dropStale();
    const std::thread::id self = std::this_thread::get_id();
    const auto spare = std::find_if(spares.begin(), spares.end(),
                                    [&path, self](const Spare& s) { return s.path == path && s.thread == self; });
    if (spare == spares.end())
        return -1;
    const int fd = spare->fd;
    spares.erase(spare);
    return fd;
}

void keepSpareKnock(const std::string& path, int fd)
{
    std::lock_guard<std::mutex> lock(sparesMutex);
    dropStale();
    if (spares.size() >= kMaxSpares) {
        ::close(spares.front().fd);
        spares.erase(spares.begin());
    }
    spares.push_back({::getpid(), std::this_thread::get_id(), path, fd, Clock::now()});
}

} // namespace standin
