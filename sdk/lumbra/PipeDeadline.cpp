/*
 * Bounds a client pipe conversation in time. The constructor starts a watcher thread that waits
 * until the destructor signals done or the time runs out. On timeout the watcher closes the
 * handle, so a blocked read returns. readLines reads through the same handle until a line is
 * taken, the allowed number of reads has failed, or expired() turns true.
 */
#include "sdk/lumbra/PipeDeadline.h"

#include <chrono>
#include <system_error>

#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeMessenger.h"

namespace qm::sdk {

PipeDeadline::PipeDeadline(HANDLE pipe, DWORD milliseconds) : pipe_(pipe)
{
    try {
        watcher_ = std::thread(&PipeDeadline::watch, this, milliseconds);
    } catch (const std::system_error& error) {
        spdlog::error("Pipe deadline not watched: {}", error.what()); // reads then wait for the peer
    }
}

PipeDeadline::~PipeDeadline()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // done_ is set under the lock, so the watcher's predicate cannot miss it between its check
        // and its wait.
        done_ = true;
    }
    finished_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
    // Read after join, so the watcher has finished writing it; a handle the watcher closed is not
    // closed twice.
    if (!expired_)
        PipeMessenger::closePipe(pipe_);
}

bool PipeDeadline::expired() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
}

bool PipeDeadline::readLines(int failures, const std::function<bool(const std::wstring&)>& take,
                             const std::function<void()>& onFailure) const
{
    PipeMessenger reader;
    int failed = 0;
    while (failed < failures && !expired()) {
        std::wstring line;
        if (reader.readMessage(pipe_, &line)) {
            if (take(line))
                return true;
            // A line that take rejects does not count as a failure.
            continue;
        }
        ++failed;
        if (onFailure)
            onFailure();
    }
    return false;
}

void PipeDeadline::watch(DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate returns true when done_ was set in time; the pipe then stays open for the
    // destructor to close.
    if (finished_.wait_for(lock, std::chrono::milliseconds(standin::realDuration(milliseconds)),
                           [this] { return done_; }))
        return;
    expired_ = true;
    CloseHandle(pipe_); // a read waiting on the pipe fails now, and later ones at once
}

} // namespace qm::sdk
