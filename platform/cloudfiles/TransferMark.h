// The mark a running transfer leaves on its file: which process writes it (its id and start
// time, so a reused id does not count) and the write time the file had before the first range.
// A transfer whose process has gone without ending it (killed) left a partly filled placeholder,
// never another program's change.
#pragma once

#include <ctime>

namespace standin {

struct TransferMark {
    long long pid = 0;              // 0: no transfer runs
    unsigned long long started = 0; // the process's start time in clock ticks after boot
    timespec writeTime{};

    bool present() const { return pid != 0; }
};

// A mark of this process for a transfer that found the file with this write time.
TransferMark markOfThisProcess(const timespec& writeTime);
// Whether the process that made the mark still runs.
bool markHolderRuns(const TransferMark& mark);
// The write time a file had before its transfers: a mark left by a transfer that did not end
// names it (its ranges moved the file's time), else the file's time now.
inline timespec writeTimeBefore(const TransferMark& mark, const timespec& now)
{
    return mark.present() ? mark.writeTime : now;
}

} // namespace standin
