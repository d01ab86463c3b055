// The fanotify names of newer kernels that the system headers of Debian 12 do not declare yet;
// each one only where the header lacks it.
#pragma once

#include <cstdint>

#include <sys/fanotify.h>

// Mark mask bit: raised before a marked file's data is read, written, truncated or mapped.
#ifndef FAN_PRE_ACCESS
#define FAN_PRE_ACCESS 0x00100000
#endif

// An answer that denies with a chosen errno (only EPERM, EIO, EAGAIN, EBUSY, ETXTBSY, ENOSPC and
// EDQUOT are accepted; any other leaves the event pending).
#ifndef FAN_ERRNO_SHIFT
#define FAN_ERRNO_SHIFT 24
#endif
#ifndef FAN_ERRNO_MASK
#define FAN_ERRNO_MASK 0xff
#endif
#ifndef FAN_DENY_ERRNO
#define FAN_DENY_ERRNO(err) (FAN_DENY | ((((std::uint32_t)(err)) & FAN_ERRNO_MASK) << FAN_ERRNO_SHIFT))
#endif

// The info record of a pre-content event that tells the range asked for.
#ifndef FAN_EVENT_INFO_TYPE_RANGE
#define FAN_EVENT_INFO_TYPE_RANGE 6
#endif
