/*
 * Turns one buffer read from a fanotify group that reports file identifiers into RecorderEvents.
 * parseRecorderEvents walks the events with FAN_EVENT_OK and FAN_EVENT_NEXT, then each information
 * record after an event's metadata, bounding every step by the lengths the kernel wrote. Each
 * record large enough for an identifier goes to readIdentity, which asks the caller's resolver for
 * the inode and stores it, and the name when there is one, in the field matching the record type.
 * objectHandle points into the buffer, so the events must be handled before it is reused.
 */
#include "platform/filter/RecorderEvent.h"

#include <cstring>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/statfs.h>

namespace standin {
namespace {

constexpr std::uint32_t kIno32GenHandle = 1;

// Each half is cast to unsigned 32 bits first so a negative int is not sign-extended over the high
// half; low 0x11 and high 0x2 give 0x0000000200000011.
std::uint64_t fsidValue(int low, int high)
{
    return static_cast<std::uint32_t>(low) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32;
}

// One identity record: the handle's inode, and the name after the handle for the name types.
void readIdentity(const fanotify_event_info_fid& info, std::size_t recordLength, RecorderEvent& event,
                  const HandleResolver& resolve)
{
    const auto& handle = *reinterpret_cast<const file_handle*>(info.handle);
    // The record must hold the fid header, the file_handle header and all its handle bytes; a
    // shorter record is ignored whole.
    const std::size_t handleEnd = sizeof(fanotify_event_info_fid) + sizeof(file_handle) + handle.handle_bytes;
    if (handleEnd > recordLength)
        return;
    event.fsid = fsidValue(info.fsid.val[0], info.fsid.val[1]);
    const std::uint64_t ino = resolve(event.fsid, handle);
    const char* nameStart = reinterpret_cast<const char*>(info.handle) + sizeof(file_handle) + handle.handle_bytes;
    // The name is taken only when a terminating NUL lies within the record's remaining bytes;
    // otherwise it is left empty.
    const std::string name = strnlen(nameStart, recordLength - handleEnd) < recordLength - handleEnd ? nameStart : "";
    switch (info.hdr.info_type) {
    case FAN_EVENT_INFO_TYPE_FID:
        event.object = ino;
        event.objectSequence = sequenceOfPlainHandle(handle);
        event.objectHandle = &handle;
        break;
    case FAN_EVENT_INFO_TYPE_DFID_NAME:
        event.parent = ino;
        event.name = name;
        break;
    case FAN_EVENT_INFO_TYPE_DFID:
        event.parent = ino;
        break;
    case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
        event.oldParent = ino;
        event.oldName = name;
        break;
    case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
        event.newParent = ino;
        event.newName = name;
        break;
    default:
        break;
    }
}

} // namespace

// Reads the first four handle bytes in host byte order as the inode; another handle type or fewer
// than four bytes gives 0.
std::uint64_t inodeOfPlainHandle(const file_handle& handle)
{
    if (static_cast<std::uint32_t>(handle.handle_type) != kIno32GenHandle || handle.handle_bytes < 4)
        return 0;
    std::uint32_t ino = 0;
    std::memcpy(&ino, handle.f_handle, sizeof ino);
    return ino;
}

bool fsidOfPath(const std::string& path, std::uint64_t& fsid)
{
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return false;
    // Packed the same way as the events' fsid so the two compare equal for one file system.
    fsid = fsidValue(fs.f_fsid.__val[0], fs.f_fsid.__val[1]);
    return true;
}

std::vector<RecorderEvent> parseRecorderEvents(const char* buffer, std::size_t length, const HandleResolver& resolve)
{
    std::vector<RecorderEvent> events;
    auto* meta = reinterpret_cast<const fanotify_event_metadata*>(buffer);
    auto left = static_cast<ssize_t>(length);
    // FAN_EVENT_OK stops when the remaining length cannot hold the metadata or the event's stated
    // length.
    for (; FAN_EVENT_OK(meta, left); meta = FAN_EVENT_NEXT(meta, left)) {
        RecorderEvent event;
        event.mask = meta->mask;
        event.writer = meta->pid;
        const char* record = reinterpret_cast<const char*>(meta) + meta->metadata_len;
        const char* end = reinterpret_cast<const char*>(meta) + meta->event_len;
        while (record + sizeof(fanotify_event_info_header) <= end) {
            const auto* header = reinterpret_cast<const fanotify_event_info_header*>(record);
            // A length below the header size would never advance the loop, and one past the
            // event's end would read beyond it; both end the records.
            if (header->len < sizeof(fanotify_event_info_header) || record + header->len > end)
                break;
            // Records too short for a fid header and a file_handle carry no identity and are
            // skipped.
            if (header->len >= sizeof(fanotify_event_info_fid) + sizeof(file_handle))
                readIdentity(*reinterpret_cast<const fanotify_event_info_fid*>(record), header->len, event, resolve);
            record += header->len;
        }
        // Every event is kept, even one without identity records, with its inode fields left at 0.
        events.push_back(std::move(event));
    }
    return events;
}

} // namespace standin
