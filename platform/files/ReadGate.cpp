/*
 * Holds one gate function pointer in an atomic. passReadGate loads it once and lets the read go on
 * with ERROR_SUCCESS when no gate is set.
 */
#include "platform/files/ReadGate.h"

#include <atomic>

#include "platform/base/WinError.h"

namespace standin {
namespace {
std::atomic<ReadGate> gate{nullptr};
}

void setReadGate(ReadGate next)
{
    gate.store(next);
}

DWORD passReadGate(int fd, const std::string& linuxPath)
{
    const ReadGate current = gate.load();
    return current != nullptr ? current(fd, linuxPath) : ERROR_SUCCESS;
}

} // namespace standin
