// What the machine's change-journal recorder costs the programs that write: 1-byte writes (the
// case where the kernel's notice costs most against the write itself) by a program outside the
// drives and by one inside a drive, each timed without a recorder and with one running. The
// rounds alternate and the best of each is taken, so a busy machine disturbs both alike.
//
// Usage: recorder-cost [writes per round]   (default 200000; needs CAP_SYS_ADMIN)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "platform/filter/JournalRecorder.h"
#include "platform/journal/JournalStore.h"
#include "tests/support/TestMachine.h"

namespace {

constexpr int kRounds = 9;

double threadMicroseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Microseconds of the writer's own processor time (the kernel's notice is paid inside the
// write) per 1-byte write at the file's start; other programs' load does not count.
double writeCost(const std::string& path, int writes)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const double began = threadMicroseconds();
    for (int i = 0; i < writes; ++i) {
        if (::pwrite(fd, "x", 1, 0) != 1)
            break;
    }
    const double took = threadMicroseconds() - began;
    ::close(fd);
    return took / writes;
}

void print(const char* where, double with, double without)
{
    std::printf("BENCH|recorder: 1-byte write %s (writer's processor time)|%.3f us|%.3f us|%.2f\n", where, with,
                without, with / without);
}

} // namespace

int main(int argc, char** argv)
{
    const int writes = argc > 1 ? std::atoi(argv[1]) : 200000;
    qmtest::TestMachine machine;
    const std::string outside = machine.root() + "/outside";
    const std::string inside = machine.driveC() + "/Users/u/Sync";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(inside);
    double best[2][2] = {{1e9, 1e9}, {1e9, 1e9}}; // [outside, inside][without, with]
    for (int round = 0; round < kRounds; ++round) {
        for (int with = 0; with < 2; ++with) {
            standin::JournalRecorder recorder;
            if (with == 1 && !recorder.start()) {
                std::fprintf(stderr, "recorder-cost: the recorder cannot run here (see the line above)\n");
                return 1;
            }
            best[0][with] = std::min(best[0][with], writeCost(outside + "/file", writes));
            best[1][with] = std::min(best[1][with], writeCost(inside + "/file", writes));
            recorder.stop();
        }
    }
    print("outside the drives", best[0][1], best[0][0]);
    print("inside a drive", best[1][1], best[1][0]);
    return 0;
}
