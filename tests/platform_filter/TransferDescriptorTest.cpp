// A transfer the provider runs on its own (not asked for by the filter) writes through a
// descriptor the filter gives: its writes raise no access events, so they are not held range by
// range. The filter gives one only for a marked file the asker holds open for reading and writing.
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/filter/FanotifyDefs.h"
#include "platform/filter/FilterClient.h"
#include "tests/platform_filter/FilterTestSupport.h"

using namespace filtertest;

namespace {

class TransferDescriptors : public FilterTest {};

// Whether a write of a few bytes through fd raised a modify event in a group of the test's own
// that watches the file (a descriptor the kernel opened for a fanotify group raises none).
bool writeRaisesEvents(int fd, const std::string& linuxPath)
{
    const int group = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (group < 0 || ::fanotify_mark(group, FAN_MARK_ADD, FAN_MODIFY, AT_FDCWD, linuxPath.c_str()) != 0) {
        ADD_FAILURE() << "no watch of the test's own: errno " << errno;
        if (group >= 0)
            ::close(group);
        return false;
    }
    EXPECT_EQ(::pwrite(fd, "abcd", 4, 0), 4);
    alignas(fanotify_event_metadata) char buffer[4096];
    ssize_t got = ::read(group, buffer, sizeof(buffer));
    bool raised = false;
    for (auto* meta = reinterpret_cast<fanotify_event_metadata*>(buffer); got > 0 && FAN_EVENT_OK(meta, got);
         meta = FAN_EVENT_NEXT(meta, got)) {
        raised = raised || (meta->mask & FAN_MODIFY) != 0;
        if (meta->fd >= 0)
            ::close(meta->fd);
    }
    ::close(group);
    return raised;
}

TEST_F(TransferDescriptors, OnlyAMarkedFileOpenForWritingGetsOneAndItsWritesRaiseNoEvents)
{
    const std::string marked = placeholder("marked.bin", cftest::pattern(5 * 4096));
    const std::string plain = rootLinux() + "/plain.bin";
    qmtest::TestMachine::writeFile(plain, cftest::pattern(4096));
    struct Case {
        const char* name;
        std::string path;
        int flags;
        bool given;
    };
    const Case cases[] = {
        {"a marked placeholder open for reading and writing", marked, O_RDWR, true},
        // Writing is what the descriptor is for: a reader gets none.
        {"a marked placeholder open for reading only", marked, O_RDONLY, false},
        // Its own descriptor's writes are not held: nothing to give.
        {"a file without a mark", plain, O_RDWR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int own = ::open(c.path.c_str(), c.flags | O_CLOEXEC);
        ASSERT_GE(own, 0);
        const int given = standin::transferDescriptorFromFilter(own);
        EXPECT_EQ(given >= 0, c.given);
        if (given >= 0) {
            struct stat ofGiven {}, ofOwn {};
            ASSERT_EQ(::fstat(given, &ofGiven), 0);
            ASSERT_EQ(::fstat(own, &ofOwn), 0);
            EXPECT_EQ(ofGiven.st_ino, ofOwn.st_ino);
            EXPECT_EQ(::fcntl(given, F_GETFL) & O_ACCMODE, O_RDWR);
            EXPECT_FALSE(writeRaisesEvents(given, c.path));
            EXPECT_TRUE(writeRaisesEvents(own, c.path));
            ::close(given);
        }
        ::close(own);
    }
}

} // namespace
