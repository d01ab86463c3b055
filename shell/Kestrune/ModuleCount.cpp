/*
 * One process-wide atomic counter backs all three functions; moduleRelease aborts when a decrement
 * takes it below zero.
 */
#include "shell/Kestrune/ModuleCount.h"

#include <atomic>
#include <cstdlib>

namespace qm::kestrune {
namespace {

std::atomic<LONG> liveCount{0};

} // namespace

void moduleAddRef()
{
    ++liveCount;
}

void moduleRelease()
{
    if (--liveCount < 0)
        std::abort();
}

LONG moduleCount()
{
    return liveCount.load();
}

} // namespace qm::kestrune
