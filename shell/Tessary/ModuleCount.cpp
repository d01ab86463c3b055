/*
 * Holds process-wide atomic state: each moduleAddRef pairs with a moduleRelease, DllCanUnloadNow
 * reads moduleCount, and the handle is stored at load.
 */
#include "shell/Tessary/ModuleCount.h"

#include <atomic>

namespace qm::shell {
namespace {

std::atomic<LONG> liveCount{0};
std::atomic<HMODULE> ownModule{nullptr};

} // namespace

void moduleAddRef()
{
    ++liveCount;
}

void moduleRelease()
{
    --liveCount;
}

LONG moduleCount()
{
    return liveCount.load();
}

void keepModuleHandle(HMODULE module)
{
    ownModule = module;
}

HMODULE moduleHandle()
{
    return ownModule.load();
}

} // namespace qm::shell
