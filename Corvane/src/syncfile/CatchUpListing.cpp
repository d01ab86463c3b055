#include "Corvane/src/syncfile/CatchUpListing.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <system_error>

#include <spdlog/spdlog.h>

#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

constexpr auto kLookAgain = std::chrono::milliseconds(100);

// The start's passes running now. Never destroyed: a pass on a detached thread may end at exit.
struct StartPasses {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

StartPasses& startPasses()
{
    static StartPasses* const passes = new StartPasses();
    return *passes;
}

// The registered roots by their ids.
std::map<std::int64_t, std::string> registeredRoots()
{
    SyncDataStore* store = SyncDataStore::getInstance();
    std::map<std::int64_t, std::string> roots;
    for (const std::string& root : store->getSandboxRoots()) {
        const std::int64_t id = store->getSandboxId(root);
        if (id > 0)
            roots[id] = root;
    }
    return roots;
}

} // namespace

CatchUpListing::StartPass::StartPass()
{
    StartPasses& passes = startPasses();
    std::lock_guard<std::mutex> lock(passes.mutex);
    ++passes.running;
}

CatchUpListing::StartPass::~StartPass()
{
    StartPasses& passes = startPasses();
    std::lock_guard<std::mutex> lock(passes.mutex);
    --passes.running;
    passes.ended.notify_all();
}

CatchUpListing::~CatchUpListing()
{
    stop();
}

void CatchUpListing::ask()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped)
        return;
    if (running) {
        waiting = true;
        return;
    }
    // The last listing's thread has ended its work: it only returns.
    if (thread.joinable())
        thread.join();
    try {
        thread = std::thread([this] { run(); });
        running = true;
    } catch (const std::system_error& error) {
        spdlog::error("The listing after the push channel came back could not start: {}", error.what());
    }
}

void CatchUpListing::stop()
{
    std::unique_lock<std::mutex> lock(mutex);
    stopped = true;
    waiting = false;
    while (running) {
        // Again and again: a listing that began after one cancel has cleared it.
        cancelFetchPlaceholders.store(true);
        ended.wait_for(lock, kLookAgain);
    }
    std::thread ending = std::move(thread);
    lock.unlock();
    if (ending.joinable())
        ending.join();
}

bool CatchUpListing::stopping()
{
    std::lock_guard<std::mutex> lock(mutex);
    return stopped;
}

void CatchUpListing::run()
{
    for (;;) {
        listOnce();
        std::lock_guard<std::mutex> lock(mutex);
        if (!waiting || stopped) {
            running = false;
            ended.notify_all();
            return;
        }
        waiting = false;
    }
}

void CatchUpListing::listOnce()
{
    {
        StartPasses& passes = startPasses();
        std::unique_lock<std::mutex> lock(passes.mutex);
        while (passes.running > 0 && !stopping())
            passes.ended.wait_for(lock, kLookAgain);
    }
    if (stopping())
        return;
    const std::map<std::int64_t, std::string> roots = registeredRoots();
    spdlog::info("The push channel is open again: {} sync folders are listed for the changes it may have missed.",
                 roots.size());
    SyncFileHandler::listMissedChanges(roots);
    spdlog::info("The listing after the push channel came back has ended.");
}

} // namespace qm
