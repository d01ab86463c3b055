/*
 * Tracks whole-file fetches raised at providers for accesses held by the pre-content group.
 * fetches_ is used without a lock, so every member here runs on one thread; only the thread bodies
 * touch the shared Ended, under its mutex. start and join collect accesses, launchWaiting raises
 * up to 32 requests per socket on kept threads, and each thread posts its result to Ended and
 * bumps the eventfd that wakeDescriptor exposes, so the loop polling it calls collectEnded to
 * answer the waiting accesses. expire and untilNextExpiry handle deadlines, asking the provider
 * about a silent request before giving up, and readerEnded drops accesses whose process has
 * exited.
 */
#include "platform/filter/qmfilter/Fetches.h"

#include <cerrno>
#include <exception>
#include <thread>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/base/WinError.h"
#include "platform/cloudfiles/ControlSocket.h"
#include "platform/cloudfiles/KeptThreads.h"

namespace standin {
namespace {

// Requests raised at one provider at once (its control socket serves 64 clients).
constexpr std::size_t kMaxRunning = 32;
// The pause between asks while the provider reports ERROR_BUSY.
constexpr auto kBusyPause = std::chrono::milliseconds(50);

HRESULT resultOf(const nlohmann::json& reply)
{
    // A reply without "result" counts as E_FAIL.
    return static_cast<HRESULT>(reply.value("result", static_cast<std::uint32_t>(E_FAIL)));
}

// One "open" at the provider; asked again while it is busy with other clients, for patience.
HRESULT askProvider(const std::string& socket, const std::string& windowsPath, int transferFd,
                    std::chrono::milliseconds patience)
{
    // With a patience of 2 s a busy provider is asked about every 50 ms, roughly 40 times, before
    // ERROR_BUSY is returned as the result.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const HRESULT result =
            resultOf(sendControlCommand(socket, {{"command", "open"}, {"path", windowsPath}}, transferFd));
        if (result != HRESULT_FROM_WIN32(ERROR_BUSY) || std::chrono::steady_clock::now() >= deadline)
            return result;
        std::this_thread::sleep_for(kBusyPause);
    }
}

} // namespace

Fetches::Fetches(PreContentGroup& group) : group_(group), ended_(std::make_shared<Ended>())
{
    // Non-blocking so collectEnded's read returns at once when nothing was posted. Ended is shared
    // so threads that outlive this object still have a queue to post to.
    ended_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Fetches::~Fetches()
{
    // Threads still asking a provider keep the shared queue; its descriptor stays open for them.
}

int Fetches::wakeDescriptor() const
{
    return ended_->wakeFd;
}

// An access for a file already being fetched joins that fetch and gets its answer; false tells the
// caller to start one.
bool Fetches::join(const FileKey& key, AccessEvent& event)
{
    for (auto& [id, fetch] : fetches_) {
        if (fetch.key == key) {
            fetch.waiting.push_back(event);
            return true;
        }
    }
    return false;
}

void Fetches::start(const FileKey& key, AccessEvent& event, const std::string& windowsPath, const std::string& socket,
                    std::chrono::milliseconds patience)
{
    const long long id = nextId_++;
    // A new fetch starts queued: not running, no blocks seen, no ask pending, its deadline a
    // patience from now.
    fetches_.emplace(id, Fetch{key, windowsPath, socket, {event}, patience,
                               std::chrono::steady_clock::now() + patience, 0, false, Look::None});
    // The fetch may be answered and erased at once here when no thread could start.
    launchWaiting();
}

std::size_t Fetches::runningAt(const std::string& socket) const
{
    std::size_t running = 0;
    for (const auto& [id, fetch] : fetches_)
        running += fetch.running && fetch.socket == socket ? 1 : 0;
    return running;
}

void Fetches::launchWaiting()
{
    for (auto it = fetches_.begin(); it != fetches_.end();) {
        // Running fetches and those whose socket already has 32 requests stay in the map; a failed
        // launch has already answered its accesses and is erased.
        if (it->second.running || runningAt(it->second.socket) >= kMaxRunning || launch(it->first, it->second)) {
            ++it;
            continue;
        }
        it = fetches_.erase(it);
    }
}

// Raises the request on a thread of its own; false (its accesses denied) when none could start.
bool Fetches::launch(long long id, Fetch& fetch)
{
    // The provider's transfer writes through the event's descriptor: those writes are not held.
    const int transferFd = ::fcntl(fetch.waiting.front().fd, F_DUPFD_CLOEXEC, 0);
    const bool started = runOnKeptThread([ended = ended_, id, socket = fetch.socket, windowsPath = fetch.windowsPath,
                                          transferFd, patience = fetch.patience]() {
        // E_FAIL stands when askProvider throws, so the accesses are still answered.
        HRESULT result = E_FAIL;
        try {
            result = askProvider(socket, windowsPath, transferFd, patience);
        } catch (const std::exception&) {
        }
        if (transferFd >= 0)
            ::close(transferFd);
        std::lock_guard<std::mutex> lock(ended->mutex);
        ended->results.emplace_back(id, result);
        const std::uint64_t one = 1;
        (void)!::write(ended->wakeFd, &one, sizeof(one));
    });
    if (!started) {
        if (transferFd >= 0)
            ::close(transferFd);
        spdlog::error("filter request thread failed. path={}", fetch.windowsPath);
        finish(id, fetch, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
        return false;
    }
    fetch.running = true;
    // The deadline restarts at launch so time spent queued behind other requests does not count.
    fetch.deadline = std::chrono::steady_clock::now() + fetch.patience;
    return true;
}

void Fetches::failAll()
{
    // Every waiting access is answered with EIO before the fetches are dropped.
    for (auto& [id, fetch] : fetches_) {
        for (auto& event : fetch.waiting)
            group_.answer(event, EIO);
        fetch.waiting.clear();
    }
    fetches_.clear();
}

void Fetches::finish(long long id, Fetch& fetch, HRESULT result)
{
    // Unmarks the file through the first waiting access's descriptor, so later accesses are no
    // longer held.
    if (SUCCEEDED(result)) {
        // Whole-file hydration: later reads of the file cost nothing.
        group_.unmark(fetch.waiting.front().fd);
    } else {
        spdlog::warn("filter request failed. id={}, path={}, result={:#x}", id, fetch.windowsPath,
                     static_cast<std::uint32_t>(result));
    }
    for (auto& event : fetch.waiting)
        group_.answer(event, SUCCEEDED(result) ? 0 : EIO);
    fetch.waiting.clear();
}

void Fetches::collectEnded()
{
    std::uint64_t count = 0;
    (void)!::read(ended_->wakeFd, &count, sizeof(count));
    std::deque<std::pair<long long, HRESULT>> results;
    std::deque<std::pair<long long, Listed>> looks;
    {
        std::lock_guard<std::mutex> lock(ended_->mutex);
        results.swap(ended_->results);
        looks.swap(ended_->looks);
    }
    for (const auto& [id, result] : results) {
        const auto it = fetches_.find(id);
        // A result for a fetch already given up on, or whose readers all ended, is dropped.
        if (it == fetches_.end())
            continue;  // given up on already
        finish(id, it->second, result);
        fetches_.erase(it);
    }
    // The answers of requests that ended came first: a look that saw the end finds nothing.
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [id, listed] : looks)
        noteLook(id, listed, now);
    // Finished fetches free slots, so queued ones may launch now.
    launchWaiting();
}

bool Fetches::askWhetherRunning(long long id, Fetch& fetch)
{
    // The key's second member is the inode the provider's request list is matched against.
    const std::uint64_t inode = fetch.key.second;
    const bool started = runOnKeptThread([ended = ended_, id, socket = fetch.socket, inode]() {
        Listed listed = Listed::Unknown;
        try {
            const nlohmann::json reply = sendControlCommand(socket, {{"command", "requests"}});
            // A provider too busy to list answers all the same.
            if (resultOf(reply) == HRESULT_FROM_WIN32(ERROR_BUSY))
                listed = Listed::Running;
            for (const nlohmann::json& request : reply.value("requests", nlohmann::json::array())) {
                // A request without "ended" counts as ended; Unknown stays when no FETCH_DATA
                // request matches, the reply has no list or the call throws.
                if (request.value("type", std::string()) != "FETCH_DATA" || request.value("inode", std::uint64_t{0}) != inode)
                    continue;
                listed = request.value("ended", true) ? Listed::Ended : Listed::Running;
                if (listed == Listed::Running)
                    break;
            }
        } catch (const std::exception&) {
        }
        std::lock_guard<std::mutex> lock(ended->mutex);
        ended->looks.emplace_back(id, listed);
        const std::uint64_t one = 1;
        (void)!::write(ended->wakeFd, &one, sizeof(one));
    });
    if (started)
        fetch.look = Look::Asked;
    return started;
}

void Fetches::noteLook(long long id, Listed listed, std::chrono::steady_clock::time_point now)
{
    const auto it = fetches_.find(id);
    if (it == fetches_.end())
        return;
    Fetch& fetch = it->second;
    switch (listed) {
    case Listed::Running:
        // The provider's own time-out, which counts its progress, ends the request when it stops.
        fetch.look = Look::None;
        // A request still running earns a full new patience.
        fetch.deadline = now + fetch.patience;
        return;
    case Listed::Ended:
        // Its answer is on the way: it has the rest of the patience.
        fetch.look = Look::Ended;
        return;
    case Listed::Unknown:
        giveUp(id, fetch);
        fetches_.erase(it);
        return;
    }
}

void Fetches::giveUp(long long id, Fetch& fetch)
{
    // A queued fetch was never sent to the provider, so only a running one is cancelled there.
    if (fetch.running)
        cancelAtProvider(fetch);
    // The timeout result is logged and its accesses get EIO.
    finish(id, fetch, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_TIMEOUT));
}

void Fetches::addReaders(std::vector<pollfd>& polled) const
{
    for (const auto& [id, fetch] : fetches_) {
        for (const auto& event : fetch.waiting) {
            // A pidfd becomes readable when its process exits; the loop then calls readerEnded
            // with it.
            if (event.pidfd >= 0)
                polled.push_back(pollfd{event.pidfd, POLLIN, 0});
        }
    }
}

void Fetches::cancelAtProvider(const Fetch& fetch)
{
    try {
        // A plain detached thread: the cancel is fire-and-forget, and a failure to start it only
        // logs.
        std::thread([socket = fetch.socket, path = fetch.windowsPath]() {
            try {
                sendControlCommand(socket, {{"command", "cancel"}, {"path", path}});
            } catch (const std::exception&) {
            }
        }).detach();
    } catch (const std::exception& error) {
        spdlog::error("filter cancel thread failed. path={}, error={}", fetch.windowsPath, error.what());
    }
}

void Fetches::readerEnded(int pidfd)
{
    for (auto it = fetches_.begin(); it != fetches_.end(); ++it) {
        auto& waiting = it->second.waiting;
        for (auto event = waiting.begin(); event != waiting.end(); ++event) {
            if (event->pidfd != pidfd)
                continue;
            // The answer for an ended reader only frees the kernel's record of it.
            group_.answer(*event, EIO);
            waiting.erase(event);
            if (waiting.empty()) {
                spdlog::info("filter reader ended; request cancelled. path={}", it->second.windowsPath);
                if (it->second.running)
                    cancelAtProvider(it->second);
                fetches_.erase(it);
                launchWaiting();
            }
            return;
        }
    }
}

bool Fetches::grew(Fetch& fetch, std::chrono::steady_clock::time_point now)
{
    struct stat st {};
    // Progress is any change in allocated blocks; a fetch with no accesses or a failing fstat
    // shows none.
    if (fetch.waiting.empty() || ::fstat(fetch.waiting.front().fd, &st) != 0 || st.st_blocks == fetch.blocks)
        return false;
    fetch.blocks = st.st_blocks;
    // A transfer that keeps writing never expires: each change in blocks, say 0 to 2048, restarts
    // its patience.
    fetch.deadline = now + fetch.patience;
    if (fetch.look == Look::Ended)
        fetch.look = Look::None;
    return true;
}

void Fetches::expire(std::chrono::steady_clock::time_point now)
{
    for (auto it = fetches_.begin(); it != fetches_.end();) {
        Fetch& fetch = it->second;
        // Only fetches past their deadline that have not grown since the last look reach the
        // checks below.
        if (now < fetch.deadline || grew(fetch, now)) {
            ++it;
            continue;
        }
        // Asked once per patience; no answer within it, or a request the provider no longer
        // holds, gives up.
        if (fetch.running && fetch.look == Look::None && askWhetherRunning(it->first, fetch)) {
            fetch.deadline = now + fetch.patience;
            ++it;
            continue;
        }
        // Reached by queued fetches past their deadline, fetches whose ask is pending or ended,
        // and fetches whose ask could not start.
        giveUp(it->first, fetch);
        it = fetches_.erase(it);
    }
    launchWaiting();
}

std::chrono::milliseconds Fetches::untilNextExpiry(std::chrono::steady_clock::time_point now) const
{
    // The wait is capped at one second so the loop looks at fetches at least that often.
    auto nearest = now + std::chrono::seconds(1);
    for (const auto& [id, fetch] : fetches_)
        nearest = std::min(nearest, fetch.deadline);
    // duration_cast truncates, so one millisecond is added to wake just after the deadline: 300.4
    // ms away gives 301.
    return std::chrono::duration_cast<std::chrono::milliseconds>(nearest - now) + std::chrono::milliseconds(1);
}

} // namespace standin
