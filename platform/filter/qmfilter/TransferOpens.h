// Descriptors for the transfers the stand-in runs on its own (a hydration the provider asked for
// itself): writes through a descriptor the kernel opened for this group raise no access events,
// so a transfer through one is not held range by range. The only way to such a descriptor is an
// event: a thread of the filter opens the file, the open raises an event of this group, and the
// event's descriptor goes to the client before the open is allowed. A file without a mark raises
// none; the client is then refused and writes through its own descriptor, which raises none
// either. Only a client that holds the file open for reading and writing is given one.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/filter/qmfilter/PreContentGroup.h"

namespace standin {

class TransferOpens {
public:
    TransferOpens();
    ~TransferOpens();
    TransferOpens(const TransferOpens&) = delete;
    TransferOpens& operator=(const TransferOpens&) = delete;

    // Readable when an open of the filter's own has ended.
    int wakeDescriptor() const;

    // A client's request with its descriptor of the file (taken over); the answer goes to the
    // client's socket once the open has raised its event or ended without one.
    void request(int client, int fd);
    // An access by this process: its descriptor goes to the clients waiting for that file.
    void offer(const AccessEvent& event);
    // Refuses the requests whose open ended without an event, and forgets every ended one.
    void collectEnded();

private:
    struct Pending {
        int client = -1;  // a copy of the client's socket, so that its number stays ours
        int fd = -1;      // the client's descriptor, opened again by the filter's thread
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool given = false;
    };
    struct Ended {
        std::mutex mutex;
        std::deque<long long> ids;
        int wakeFd = -1;
    };

    void answer(Pending& pending, bool done, int given);
    static void close(Pending& pending);

    std::shared_ptr<Ended> ended_;
    std::map<long long, Pending> pending_;
    long long nextId_ = 1;
};

} // namespace standin
