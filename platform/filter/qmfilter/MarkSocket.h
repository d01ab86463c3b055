// The filter's socket, where processes of the machine ask it to mark or unmark a placeholder
// they hold open (the descriptor comes with the request, so the filter never opens it by path).
#pragma once

#include <string>

#include "platform/filter/qmfilter/PreContentGroup.h"

namespace standin {

class MarkSocket {
public:
    MarkSocket() = default;
    ~MarkSocket();
    MarkSocket(const MarkSocket&) = delete;
    MarkSocket& operator=(const MarkSocket&) = delete;

    bool listen(const std::string& path);
    int descriptor() const { return listenFd_; }
    // Takes one waiting client and does its request.
    void serveOne(PreContentGroup& group);

private:
    int listenFd_ = -1;
    std::string path_;
};

} // namespace standin
