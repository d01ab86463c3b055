// The filter's running data requests: one FETCH_DATA per dehydrated placeholder, raised at the
// connected provider through its control socket (as `cftool open` does) on a thread of its own,
// with every access that waits for it. The accesses are answered when the request ends: allowed
// once the whole file is present, denied with EIO when it failed, when it took longer than the
// filter waits, or for a reader that ended while it waited (and the last such reader cancels
// the request at the provider). The provider's own time-out counts its progress reports, which
// the filter cannot see: before it gives up on a file that has not grown, the filter asks the
// provider whether the request still runs there, and waits on while it does. A provider serves a bounded number of clients at once, so the
// filter keeps its own requests below that bound and queues the rest.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>

#include "platform/base/WinTypes.h"
#include "platform/filter/qmfilter/PreContentGroup.h"

namespace standin {

class Fetches {
public:
    using FileKey = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

    explicit Fetches(PreContentGroup& group);
    ~Fetches();
    Fetches(const Fetches&) = delete;
    Fetches& operator=(const Fetches&) = delete;

    // Readable when a request has ended.
    int wakeDescriptor() const;

    // Adds the access to the running request of the file; false when none runs.
    bool join(const FileKey& key, AccessEvent& event);
    // Raises a request for the file at the provider behind the socket, with the access waiting;
    // beyond kMaxRunning requests at one provider it waits its turn.
    void start(const FileKey& key, AccessEvent& event, const std::string& windowsPath, const std::string& socket,
               std::chrono::milliseconds patience);

    // Answers the accesses of the requests that ended.
    void collectEnded();
    // The pidfds of the waiting readers, to poll; readerEnded for each that turned readable.
    void addReaders(std::vector<pollfd>& polled) const;
    void readerEnded(int pidfd);
    // Denies every waiting access (the filter ends).
    void failAll();
    // Gives up on requests whose file has not grown for their patience and whose provider, asked
    // then, did not say within that patience again that the request still runs (the provider's
    // own time-out ends a request first; this is for a provider that cannot answer at all).
    void expire(std::chrono::steady_clock::time_point now);
    // The nearest time expire has work (or a second from now).
    std::chrono::milliseconds untilNextExpiry(std::chrono::steady_clock::time_point now) const;

private:
    // What the provider said of a request whose file has not grown for the patience.
    enum class Look { None, Asked, Ended };
    struct Fetch {
        FileKey key;
        std::string windowsPath;
        std::string socket;
        std::vector<AccessEvent> waiting;
        std::chrono::milliseconds patience;
        std::chrono::steady_clock::time_point deadline;
        long long blocks = 0;  // the file's allocated blocks at the last look
        bool running = false;  // raised at the provider (else waiting its turn)
        Look look = Look::None;
    };
    enum class Listed { Running, Ended, Unknown };
    struct Ended {
        std::mutex mutex;
        std::deque<std::pair<long long, HRESULT>> results;
        std::deque<std::pair<long long, Listed>> looks;
        int wakeFd = -1;
    };

    // Raises the waiting requests while their provider has room.
    void launchWaiting();
    bool launch(long long id, Fetch& fetch);
    std::size_t runningAt(const std::string& socket) const;
    void finish(long long id, Fetch& fetch, HRESULT result);
    // Whether the transfer wrote since the last look (the deadline then moves on).
    static bool grew(Fetch& fetch, std::chrono::steady_clock::time_point now);
    // Asks the provider on a thread of its own whether the request still runs; false when no
    // thread could start.
    bool askWhetherRunning(long long id, Fetch& fetch);
    void noteLook(long long id, Listed listed, std::chrono::steady_clock::time_point now);
    void giveUp(long long id, Fetch& fetch);
    static void cancelAtProvider(const Fetch& fetch);

    PreContentGroup& group_;
    std::shared_ptr<Ended> ended_;
    std::map<long long, Fetch> fetches_;
    long long nextId_ = 1;
};

} // namespace standin
