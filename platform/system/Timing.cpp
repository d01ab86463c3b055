/*
 * Scales time by the machine fact "clockSpeed". clockSpeed reads the fact again only when the
 * facts file's identity changes. realDuration divides real waits by the speed for Sleep and other
 * waiters, while GetTickCount64 multiplies the boot-clock milliseconds by it.
 */
#include "platform/system/Timing.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <time.h>

#include "platform/machine/MachineRoot.h"

namespace {

// The fact is read again only when the machine's facts file has changed, since ticks are
// asked for often.
ULONGLONG clockSpeed()
{
    // These statics are shared by every thread and guarded by lock. seen holds the last file key
    // read, and speed defaults to 1.
    static std::mutex lock;
    static std::string seen;
    static ULONGLONG speed = 1;
    const std::string facts = standin::machineFile("machine.json");
    struct stat st {};
    // The key joins the path, the modification time to the nanosecond and the inode, so an
    // in-place rewrite or a replacement file changes it. A missing file gives the bare path.
    const std::string current = ::stat(facts.c_str(), &st) == 0
        ? facts + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "#" +
              std::to_string(st.st_ino)
        : facts;
    // stat runs before locking. Only the comparison and the re-read are serialised.
    std::lock_guard<std::mutex> guard(lock);
    if (current != seen) {
        const nlohmann::json fact = standin::machineFact("clockSpeed");
        // Only a positive unsigned integer is taken. Any other value resets the speed to 1.
        speed = fact.is_number_unsigned() && fact.get<ULONGLONG>() > 0 ? fact.get<ULONGLONG>() : 1;
        seen = current;
    }
    return speed;
}

} // namespace

namespace standin {

DWORD realDuration(DWORD milliseconds)
{
    if (milliseconds == INFINITE || milliseconds == 0)
        return milliseconds;
    const ULONGLONG speed = clockSpeed();
    // Rounds up so a non-zero wait never becomes 0: 1000 ms at speed 3 gives (1000 + 2) / 3 = 334.
    return static_cast<DWORD>((milliseconds + speed - 1) / speed);
}

} // namespace standin

void Sleep(DWORD milliseconds)
{
    if (milliseconds == INFINITE) {
        // INFINITE loops forever in day-long sleeps and never returns.
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(standin::realDuration(milliseconds)));
}

ULONGLONG GetTickCount64()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const ULONGLONG real = static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
    // The whole elapsed count is multiplied, so a change of speed rescales the reading at once
    // rather than from the moment of change.
    return real * clockSpeed();
}

DWORD GetTickCount()
{
    // Keeps the low 32 bits of the 64-bit count, which is what makes the value wrap.
    return static_cast<DWORD>(GetTickCount64());
}
