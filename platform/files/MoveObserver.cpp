/*
 * Holds one observer function pointer in an atomic. notifyMoved loads it once and calls it only
 * when one is set, so setting it from another thread needs no lock.
 */
#include "platform/files/MoveObserver.h"

#include <atomic>

namespace standin {
namespace {
std::atomic<MoveObserver> observer{nullptr};
}

void setMoveObserver(MoveObserver next)
{
    observer.store(next);
}

void notifyMoved(const std::string& oldLinuxPath, const std::wstring& newWindowsPath)
{
    if (MoveObserver current = observer.load())
        current(oldLinuxPath, newWindowsPath);
}

} // namespace standin
