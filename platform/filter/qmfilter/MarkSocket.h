// The filter's socket, where processes of the machine ask it to mark or unmark a placeholder
// they hold open (the descriptor comes with the request, so the filter never opens it by path),
// or for a descriptor of it to transfer its data through (TransferOpens).
// Each client is served as its requests arrive, in the filter's own loop: a slow client never
// holds up another, nor the held accesses.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <poll.h>

#include "platform/filter/qmfilter/PreContentGroup.h"
#include "platform/filter/qmfilter/TransferOpens.h"

namespace standin {

class MarkSocket {
public:
    MarkSocket() = default;
    ~MarkSocket();
    MarkSocket(const MarkSocket&) = delete;
    MarkSocket& operator=(const MarkSocket&) = delete;

    bool listen(const std::string& path);
    // The listening socket and the clients' sockets, to poll.
    void addPolled(std::vector<pollfd>& polled) const;
    // Does what became ready on fd (a new client, or a client's requests); false when fd is
    // none of this socket's. Requests for a transfer's descriptor go to transfers.
    bool serve(int fd, PreContentGroup& group, TransferOpens& transfers);
    // Closes clients silent for too long.
    void expire(std::chrono::steady_clock::time_point now);
    std::chrono::milliseconds untilNextExpiry(std::chrono::steady_clock::time_point now) const;

private:
    void accept();
    void serveClient(int client, PreContentGroup& group, TransferOpens& transfers);
    bool answer(int client, std::string& answers);
    void drop(int client);

    int listenFd_ = -1;
    std::string path_;
    std::map<int, std::chrono::steady_clock::time_point> clients_;  // socket -> when it is closed if silent
};

} // namespace standin
