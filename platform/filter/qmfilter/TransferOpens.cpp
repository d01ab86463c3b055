/*
 * Hands a client a descriptor of a marked file that the kernel opened for the filter's group.
 * request checks the client's descriptor and starts a thread that opens the same file again. That
 * open raises an FAN_OPEN_PERM event, and offer sends its descriptor to each waiting client of
 * that file not yet answered. When a thread's open returns, its id is queued in the shared Ended
 * and the eventfd is bumped. collectEnded then refuses clients never given one, closes and forgets
 * the request.
 */
#include "platform/filter/qmfilter/TransferOpens.h"

#include <string>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/KeptThreads.h"
#include "platform/cloudfiles/LocalSockets.h"
#include "platform/filter/FanotifyDefs.h"
#include "platform/filter/FilterProtocol.h"

namespace standin {

TransferOpens::TransferOpens() : ended_(std::make_shared<Ended>())
{
    ended_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TransferOpens::~TransferOpens()
{
    // Threads still opening keep the shared queue; the clients waiting are refused.
    for (auto& [id, pending] : pending_) {
        // Ended is shared with the threads, so one still blocked in its open writes into it after
        // this object is gone.
        answer(pending, false, -1);
        close(pending);
    }
}

int TransferOpens::wakeDescriptor() const
{
    return ended_->wakeFd;
}

void TransferOpens::answer(Pending& pending, bool done, int given)
{
    const bool sent = done ? sendByteWithDescriptor(pending.client, kFilterDone, given)
                           : ::send(pending.client, &kFilterFailed, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
    (void)sent;  // a client that went away needs no answer
    // Set even when the send failed, so offer never gives this request a descriptor again.
    pending.given = true;
}

void TransferOpens::close(Pending& pending)
{
    ::close(pending.client);
    ::close(pending.fd);
}

void TransferOpens::request(int client, int fd)
{
    Pending pending;
    // The copy stays open after the caller closes its own socket; a failed copy gets no answer, as
    // there is nothing to send it to.
    pending.client = ::fcntl(client, F_DUPFD_CLOEXEC, 0);
    pending.fd = fd;
    struct stat st {};
    const bool writable = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    if (pending.client < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !writable) {
        if (pending.client >= 0)
            answer(pending, false, -1);
        close(pending);
        return;
    }
    pending.device = st.st_dev;
    pending.inode = st.st_ino;
    const long long id = nextId_++;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // The open waits for this process's loop to answer its event, so it runs on a thread.
    const bool started = runOnKeptThread([ended = ended_, id, path]() {
        const int own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (own >= 0)
            ::close(own);
        std::lock_guard<std::mutex> lock(ended->mutex);
        ended->ids.push_back(id);
        const std::uint64_t one = 1;
        (void)!::write(ended->wakeFd, &one, sizeof(one));
    });
    if (!started) {
        spdlog::error("filter transfer open thread failed");
        answer(pending, false, -1);
        close(pending);
        return;
    }
    pending_.emplace(id, pending);
}

void TransferOpens::offer(const AccessEvent& event)
{
    if (pending_.empty() || (event.mask & FAN_OPEN_PERM) == 0)
        return;
    struct stat st {};
    if (::fstat(event.fd, &st) != 0)
        return;
    for (auto& [id, pending] : pending_) {
        // Every waiting request for the same device and inode gets this one event's descriptor.
        if (!pending.given && pending.device == st.st_dev && pending.inode == st.st_ino)
            answer(pending, true, event.fd);
    }
}

void TransferOpens::collectEnded()
{
    std::uint64_t count = 0;
    (void)!::read(ended_->wakeFd, &count, sizeof(count));
    std::deque<long long> ids;
    {
        std::lock_guard<std::mutex> lock(ended_->mutex);
        ids.swap(ended_->ids);
    }
    for (const long long id : ids) {
        const auto it = pending_.find(id);
        if (it == pending_.end())
            continue;
        if (!it->second.given)
            answer(it->second, false, -1);
        close(it->second);
        pending_.erase(it);
    }
}

} // namespace standin
