// An overall deadline for a conversation on a client pipe: when the machine time runs out
// before the conversation ends, the pipe is closed, so that a read waiting for a silent peer
// returns (it fails as a broken pipe). The caller's later reads fail on the closed handle;
// a caller stops reading once expired() tells so.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32.h"

namespace qm::sdk {

class PipeDeadline {
public:
    // Takes over the open pipe handle.
    PipeDeadline(HANDLE pipe, DWORD milliseconds);
    // Stops the watch and closes the pipe, unless the deadline has closed it.
    ~PipeDeadline();
    PipeDeadline(const PipeDeadline&) = delete;
    PipeDeadline& operator=(const PipeDeadline&) = delete;

    HANDLE pipe() const { return pipe_; }
    bool expired() const;
    // Reads lines until `take` accepts one (true), `failures` reads have failed or the deadline
    // has passed; `onFailure` (when given) runs after each failed read. True when one was taken.
    bool readLines(int failures, const std::function<bool(const std::wstring&)>& take,
                   const std::function<void()>& onFailure = nullptr) const;

private:
    void watch(DWORD milliseconds);

    HANDLE pipe_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

} // namespace qm::sdk
