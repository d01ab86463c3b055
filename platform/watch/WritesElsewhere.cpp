/*
 * Keeps a per-file count in an extended attribute set by path: noteWriteElsewhere reads the count,
 * adds one and writes it back as decimal text, and writesElsewhereOf parses that text.
 */
#include "platform/watch/WritesElsewhere.h"

#include <cstdlib>

#include <sys/xattr.h>

namespace standin {
namespace {

constexpr const char* kCountName = "user.qm.writes-elsewhere";

} // namespace

bool noteWriteElsewhere(const std::string& linuxPath)
{
    const std::string count = std::to_string(writesElsewhereOf(linuxPath) + 1);
    return ::setxattr(linuxPath.c_str(), kCountName, count.data(), count.size(), 0) == 0;
}

std::uint64_t writesElsewhereOf(const std::string& linuxPath)
{
    char text[32] = {};
    // Reading at most 31 bytes into the zeroed buffer leaves a terminator for strtoull; a missing
    // attribute or a failed read returns -1 and so counts as 0.
    const ssize_t read = ::getxattr(linuxPath.c_str(), kCountName, text, sizeof text - 1);
    return read > 0 ? std::strtoull(text, nullptr, 10) : 0;
}

} // namespace standin
