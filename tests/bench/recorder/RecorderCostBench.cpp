// What the machine's change-journal recorder costs the programs that write: 1-byte writes (the
// case where the kernel's notice costs most against the write itself) by a program outside the
// drives and by one inside a drive, each timed without a recorder and with one running. The
// rounds alternate and the best of each is taken, so a busy machine disturbs both alike.
//
// Usage: recorder-cost [writes per round]   (default 200000; needs CAP_SYS_ADMIN)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/filter/JournalRecorder.h"
#include "platform/journal/JournalStore.h"
#include "tests/support/TestMachine.h"

namespace {

constexpr int kRounds = 5;

// Microseconds per 1-byte write at the file's start.
double writeCost(const std::string& path, int writes)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < writes; ++i) {
        if (::pwrite(fd, "x", 1, 0) != 1)
            break;
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - began;
    ::close(fd);
    return took.count() / writes;
}

void print(const char* where, double with, double without)
{
    std::printf("BENCH|recorder: 1-byte write %s|%.3f us|%.3f us|%.2f\n", where, with, without, with / without);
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
