/*
 * Wraps one fanotify pre-content group descriptor: open creates it and probes a folder, mark and
 * unmark manage marks on single files, readEvents turns the queued bytes into AccessEvent values,
 * and answer replies to one event and closes what it brought. The group is nonblocking, so
 * readEvents returns at once when nothing is queued.
 */
#include "platform/filter/qmfilter/PreContentGroup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/filter/FanotifyDefs.h"

namespace standin {
namespace {

constexpr std::uint64_t kMarkMask = FAN_PRE_ACCESS | FAN_OPEN_PERM;

// Layout of a range info record as read from the event buffer: header, four bytes of padding, then
// the page-aligned offset and count.
struct RangeInfo {
    fanotify_event_info_header header;
    std::uint32_t pad;
    std::uint64_t offset;
    std::uint64_t count;
};

// The pidfd and range records that follow an event's metadata.
void readInfo(const fanotify_event_metadata* meta, AccessEvent& event)
{
    const char* at = reinterpret_cast<const char*>(meta) + meta->metadata_len;
    const char* end = reinterpret_cast<const char*>(meta) + meta->event_len;
    // Records are walked by their own len; a len of 0 would loop forever and one past event_len
    // would read beyond the event, so either ends the walk. memcpy reads records that need not be
    // aligned.
    while (at + sizeof(fanotify_event_info_header) <= end) {
        fanotify_event_info_header header;
        std::memcpy(&header, at, sizeof(header));
        if (header.len == 0 || at + header.len > end)
            break;
        if (header.info_type == FAN_EVENT_INFO_TYPE_PIDFD && header.len >= sizeof(fanotify_event_info_pidfd)) {
            fanotify_event_info_pidfd info;
            std::memcpy(&info, at, sizeof(info));
            event.pidfd = info.pidfd;
        } else if (header.info_type == FAN_EVENT_INFO_TYPE_RANGE && header.len >= sizeof(RangeInfo)) {
            RangeInfo info;
            std::memcpy(&info, at, sizeof(info));
            event.offset = info.offset;
            event.count = info.count;
        }
        at += header.len;
    }
}

} // namespace

PreContentGroup::~PreContentGroup()
{
    if (group_ >= 0)
        ::close(group_);
}

std::string PreContentGroup::refusalReason(int err, const std::string& folder)
{
    if (err == EPERM)
        return "no CAP_SYS_ADMIN: fanotify is not allowed for this user";
    if (err == EINVAL || err == ENOSYS)
        return "the kernel has no fanotify pre-content events (6.14 or later needed)";
    return "the file system of " + folder + " does not allow pre-content marks (errno " + std::to_string(err) + ")";
}

void PreContentGroup::moveToTop()
{
    struct rlimit limit {};
    if (group_ < 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // Example: a soft limit of 1024 gives 1023, a limit above 65536 gives 65535; F_DUPFD_CLOEXEC
    // then takes the lowest free number at or above it, and when none is allowed the group stays
    // where it was.
    const int top = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536)) - 1;
    const int moved = ::fcntl(group_, F_DUPFD_CLOEXEC, top);
    if (moved < 0) {
        spdlog::warn("filter could not move its group's descriptor up: {}", std::strerror(errno));
        return;
    }
    ::close(group_);
    group_ = moved;
}

bool PreContentGroup::open(const std::string& probeFolder, std::string& reason)
{
    // FAN_NONBLOCK makes an empty queue read as nothing instead of waiting; FAN_REPORT_PIDFD adds
    // the pidfd record that readInfo picks up.
    group_ = ::fanotify_init(FAN_CLASS_PRE_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK | FAN_UNLIMITED_MARKS | FAN_REPORT_PIDFD,
                             O_RDWR | O_LARGEFILE);
    if (group_ < 0) {
        reason = refusalReason(errno, probeFolder);
        return false;
    }
    // A folder takes a pre-content mark (without FAN_ONDIR) wherever files can take one.
    if (::fanotify_mark(group_, FAN_MARK_ADD, FAN_PRE_ACCESS, AT_FDCWD, probeFolder.c_str()) != 0) {
        reason = refusalReason(errno, probeFolder);
        ::close(group_);
        group_ = -1;
        return false;
    }
    ::fanotify_mark(group_, FAN_MARK_REMOVE, FAN_PRE_ACCESS, AT_FDCWD, probeFolder.c_str());
    return true;
}

int PreContentGroup::denyOrphans(int descriptorLimit)
{
    int denied = 0;
    // A number that names no held event is refused by the kernel and not counted, so the result is
    // how many orphans were denied; a limit of 1024 makes 1024 writes.
    for (int number = 0; number < descriptorLimit; ++number) {
        fanotify_response response{};
        response.fd = number;
        response.response = FAN_DENY_ERRNO(EIO);
        if (::write(group_, &response, sizeof(response)) == sizeof(response))
            ++denied;
    }
    return denied;
}

bool PreContentGroup::mark(int fd)
{
    // A null path with a descriptor marks the inode that descriptor has open, not a name.
    return ::fanotify_mark(group_, FAN_MARK_ADD, kMarkMask, fd, nullptr) == 0;
}

bool PreContentGroup::markPath(const std::string& linuxPath, int& err)
{
    // FAN_MARK_DONT_FOLLOW marks a symlink itself, never its target; err is written only on
    // failure.
    if (::fanotify_mark(group_, FAN_MARK_ADD | FAN_MARK_DONT_FOLLOW, kMarkMask, AT_FDCWD, linuxPath.c_str()) == 0)
        return true;
    err = errno;
    return false;
}

bool PreContentGroup::unmark(int fd)
{
    // ENOENT means the file had no such mark, so unmarking twice still succeeds.
    return ::fanotify_mark(group_, FAN_MARK_REMOVE, kMarkMask, fd, nullptr) == 0 || errno == ENOENT;
}

std::vector<AccessEvent> PreContentGroup::readEvents()
{
    std::vector<AccessEvent> events;
    alignas(fanotify_event_metadata) char buffer[16384];
    // One read of at most 16384 bytes; events beyond it stay queued for the next call.
    const ssize_t got = ::read(group_, buffer, sizeof(buffer));
    if (got <= 0)
        return events;
    auto* meta = reinterpret_cast<const fanotify_event_metadata*>(buffer);
    ssize_t left = got;
    for (; FAN_EVENT_OK(meta, left); meta = FAN_EVENT_NEXT(meta, left)) {
        // An event with no descriptor has nothing to answer and is skipped.
        if (meta->vers != FANOTIFY_METADATA_VERSION || meta->fd < 0)
            continue;
        AccessEvent event;
        event.fd = meta->fd;
        event.pid = meta->pid;
        event.mask = meta->mask;
        readInfo(meta, event);
        events.push_back(event);
    }
    return events;
}

void PreContentGroup::answer(AccessEvent& event, int err)
{
    fanotify_response response{};
    response.fd = event.fd;
    response.response = err == 0 ? FAN_ALLOW : FAN_DENY_ERRNO(err);
    // The descriptors are closed whatever the write gave, and set to -1 so the event no longer
    // names numbers this process may reuse.
    if (::write(group_, &response, sizeof(response)) != sizeof(response))
        spdlog::error("filter answer refused. pid={}, errno={}", event.pid, errno);
    ::close(event.fd);
    event.fd = -1;
    if (event.pidfd >= 0)
        ::close(event.pidfd);
    event.pidfd = -1;
}

} // namespace standin
