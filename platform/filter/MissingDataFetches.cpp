/*
 * Queues two kinds of jobs under one mutex and works them on a single background thread that the
 * first job starts: second names of placeholders whose data is absent, and items moved back into
 * their root that must leave it again once their data is fetched. secondName and leave append a
 * Job to jobs_, set added_ and notify wake_. run takes the whole queue, works each job without the
 * lock through work, and puts the jobs that returned false back at the front. While jobs remain it
 * retries every kRetryPause; with none it sleeps until a new job or stop. stop, also called by the
 * destructor, sets stopping_ and joins, so jobs still queued are never worked.
 */
#include "platform/filter/MissingDataFetches.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <spdlog/spdlog.h>

#include "platform/base/WinError.h"
#include "platform/cloudfiles/Connections.h"
#include "platform/cloudfiles/ControlSocket.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/filter/MoveBack.h"
#include "platform/filter/SecondNames.h"
#include "platform/paths/PathMapping.h"

namespace standin {
namespace {

// How often waiting second names look again for a connected provider.
constexpr auto kRetryPause = std::chrono::milliseconds(500);

// Has the provider connected for the file's root fetch the whole file (as a program's open
// would); S_OK, or why not.
HRESULT fetchThroughProvider(const std::string& linuxPath)
{
    // A missing record, a record that is not an object or one without a socket all mean no
    // provider is connected, and the job waits.
    const nlohmann::json connection = machineConnectionFor(linuxPath);
    const std::string socket = connection.is_object() ? connection.value("socket", std::string()) : std::string();
    if (socket.empty())
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING);
    const nlohmann::json reply =
        sendControlCommand(socket, {{"command", "open"}, {"path", toWindowsPathUtf8(linuxPath)}});
    // The reply's "result" carries the provider's HRESULT as an unsigned 32-bit value; a reply
    // without it counts as E_FAIL. An exception thrown here reaches run, which logs it and drops
    // the job.
    return static_cast<HRESULT>(reply.value("result", static_cast<std::uint32_t>(E_FAIL)));
}

// lstat does not follow a symbolic link, so a link placed at the path is not taken for the file;
// an empty path is never the file.
bool sameFile(const std::string& path, std::uint64_t inode)
{
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && st.st_ino == inode;
}

// True only for a placeholder that is also dehydrated; a plain file or a hydrated placeholder has
// its bytes.
bool dataMissing(const std::string& path)
{
    const PlaceholderState state = readPlaceholderStateOfPath(path);
    return state.placeholder && state.dehydrated;
}

} // namespace

MissingDataFetches::MissingDataFetches() = default;

MissingDataFetches::~MissingDataFetches()
{
    // The thread must be joined before mutex_, wake_ and jobs_ are destroyed, since run uses them
    // until it returns.
    stop();
}

// The same name for the same inode is queued once; a later report of it while its job waits is
// ignored. Leave jobs are never merged.
void MissingDataFetches::secondName(const std::string& path, const std::string& firstPath, std::uint64_t inode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Job& job : jobs_) {
        if (!job.leaving && job.path == path && job.inode == inode)
            return;
    }
    // waitLogged starts false so each new job logs its first wait once.
    jobs_.push_back(Job{false, path, firstPath, {}, inode, false});
    added_ = true;
    // The thread starts lazily and never again after stop, so jobs added after stop stay queued
    // and unworked.
    if (!thread_.joinable() && !stopping_)
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void MissingDataFetches::leave(const std::string& at, const std::string& destination)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Leave jobs carry no inode; finishLeave looks only at the path and the destination.
    jobs_.push_back(Job{true, at, {}, destination, 0, false});
    added_ = true;
    if (!thread_.joinable() && !stopping_)
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void MissingDataFetches::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so run's wait predicate cannot miss it between its check and its
        // sleep.
        stopping_ = true;
    }
    wake_.notify_one();
    // Joined outside the lock: run needs the mutex to see stopping_ and return.
    if (thread_.joinable())
        thread_.join();
}

void MissingDataFetches::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        std::deque<Job> batch;
        // Taking the whole queue lets secondName and leave add jobs while this batch runs
        // unlocked.
        batch.swap(jobs_);
        // Cleared before unlocking: a job added during the batch sets it again, so the wait below
        // returns at once instead of sleeping.
        added_ = false;
        lock.unlock();
        std::deque<Job> again;
        for (Job& job : batch) {
            // Starts true so a job whose work throws is logged and dropped rather than retried
            // forever.
            bool done = true;
            try {
                done = work(job);
            } catch (const std::exception& error) {
                spdlog::error("A placeholder's missing data cannot be fetched: {}. path={}", error.what(), job.path);
            }
            if (!done)
                again.push_back(job);
        }
        lock.lock();
        // Retried jobs go before those that arrived during the batch, keeping the order in which
        // jobs first came.
        jobs_.insert(jobs_.begin(), again.begin(), again.end());
        const auto ready = [this] { return stopping_ || added_; };
        // With nothing queued the thread sleeps until secondName, leave or stop; with waiting jobs
        // it looks again at most 500 ms later, about twice a second.
        if (jobs_.empty())
            wake_.wait(lock, ready);
        else
            wake_.wait_for(lock, kRetryPause, ready);
    }
}

bool MissingDataFetches::work(Job& job)
{
    return job.leaving ? finishLeave(job) : finishSecondName(job);
}

bool MissingDataFetches::finishSecondName(Job& job)
{
    // Removed or replaced meanwhile: nothing of the name is left to give its bytes.
    if (!sameFile(job.path, job.inode))
        return true;
    // Fetched through a name that reads the placeholder's state: the first, or this one once it
    // is the only name left (it has taken the item).
    const std::string through = sameFile(job.firstPath, job.inode) ? job.firstPath
                                : readPlaceholderStateOfPath(job.path).placeholder ? job.path
                                                                                  : std::string();
    // The warning is logged once per job; the job is retried each pause until a name reads the
    // placeholder's state.
    if (through.empty()) {
        if (!job.waitLogged)
            spdlog::warn("A second name of a placeholder without all its data waits: no name of it reads its "
                         "state. path={}, first={}", job.path, job.firstPath);
        job.waitLogged = true;
        return false;
    }
    // A name whose data is already present skips the fetch and goes straight to getting its own
    // file.
    if (dataMissing(through)) {
        const HRESULT fetched = fetchThroughProvider(through);
        // A fetch reported as S_OK is checked again, since only the dehydrated flag shows the
        // bytes arrived; such a wait logs 0x0.
        if (FAILED(fetched) || dataMissing(through)) {
            if (!job.waitLogged)
                spdlog::info("A second name of a placeholder without all its data waits for its data ({:#x}): it "
                             "is read by no program and not journaled until then. path={}",
                             static_cast<std::uint32_t>(fetched), job.path);
            job.waitLogged = true;
            return false;
        }
    }
    // The job ends whatever the copy's outcome; giveFileOfItsOwn logs its own failure.
    giveFileOfItsOwn(job.path);
    return true;
}

// Fetches each missing file in turn and stops at the first failure; it always returns true, so a
// leave job is never retried and the item stays in its root on failure.
bool MissingDataFetches::finishLeave(const Job& job)
{
    HRESULT fetched = S_OK;
    for (const std::string& file : filesMissingData(job.path)) {
        fetched = fetchThroughProvider(file);
        if (FAILED(fetched))
            break;
    }
    // Checked again after the fetches: a file reported fetched may still be dehydrated, and a tree
    // with nothing missing leaves fetched at S_OK.
    if (FAILED(fetched) || holdsMissingData(job.path)) {
        spdlog::error("A placeholder without all its data cannot leave its sync root: its data cannot be fetched "
                      "({:#x}); it stays in the root. path={}, movedTo={}",
                      static_cast<std::uint32_t>(fetched), job.path, job.destination);
        return true;
    }
    // RENAME_NOREPLACE fails with EEXIST when something now occupies the destination, so it is
    // never overwritten and the item stays in the root.
    if (::renameat2(AT_FDCWD, job.path.c_str(), AT_FDCWD, job.destination.c_str(), RENAME_NOREPLACE) != 0) {
        spdlog::error("A placeholder moved out of its sync root cannot go there once its data was fetched ({}); "
                      "it stays in the root. path={}, movedTo={}",
                      std::strerror(errno), job.path, job.destination);
        return true;
    }
    spdlog::info("A placeholder moved out of its sync root left it once its data was fetched. from={}, to={}",
                 job.path, job.destination);
    return true;
}

} // namespace standin
