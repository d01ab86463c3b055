// The monitor loop: waits on the completion port, turns the records of a completed read into
// events, and rebuilds the watches when the port is gone.
#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/monitor/NotifyRecords.h"

namespace {

constexpr DWORD kWaitMs = 600000;
constexpr auto kIdleSleep = std::chrono::milliseconds(200);

} // namespace

void DirectoryMonitor::monitor(const ThreadInstance& owner)
{
    while (!owner.isStopped()) {
        HANDLE port = nullptr;
        bool idle = false;
        {
            std::unique_lock<std::mutex> guard(lock);
            // An added folder ends the wait at once: its watch is armed before its pass looks.
            idle = !armedChanged.wait_for(guard, kIdleSleep, [this] { return !folders.isEmpty(); });
            port = completionPort;
        }
        if (idle)
            continue;
        if (port != nullptr)
            waitForChanges(port);
        else
            rebuild(owner);
    }
}

void DirectoryMonitor::waitForChanges(HANDLE port)
{
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    if (GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, kWaitMs)) {
        handleCompletion(key, bytes);
        return;
    }
    // A time-out, a closed port or a failed read: every folder is armed again.
    std::lock_guard<std::mutex> guard(lock);
    closePort();
}

void DirectoryMonitor::handleCompletion(ULONG_PTR key, DWORD bytes)
{
    std::unique_lock<std::mutex> guard(lock);
    // The key is looked up, never followed: a packet may belong to a watch closed meanwhile.
    WatchContext* context = nullptr;
    for (const auto& entry : watches) {
        if (reinterpret_cast<ULONG_PTR>(entry.second.get()) == key)
            context = entry.second.get();
    }
    if (context == nullptr || context->directory == INVALID_HANDLE_VALUE)
        return;
    if (bytes == 0)
        spdlog::warn("Monitor buffer overflowed, changes lost:{}", context->folder.toStdString());
    else
        postRecords(*context, bytes);
    if (context->arm())
        return;
    const QString folder = context->folder;
    spdlog::warn("Monitoring path lost:{}", folder.toStdString());
    const HANDLE directory = context->directory;
    context->close();
    retired.push_back(std::move(watches[directory]));
    watches.erase(directory);
    folders.removeAll(folder);
    closePort();
    guard.unlock();
    std::this_thread::sleep_for(kIdleSleep);
}

void DirectoryMonitor::postRecords(const WatchContext& context, DWORD bytes)
{
    const std::string prefix = context.folderWithSeparator.toStdString();
    const bool complete = readNotifyRecords(context.buffer, bytes, [this, &prefix](const NotifyRecord& record) {
        const std::string path = toBackslashes(prefix + wideToUtf8(record.name));
        // Changes inside a folder are reported for the items themselves.
        if (record.action == FILE_ACTION_MODIFIED && isDirectory(path))
            return;
        FileChangeEvent event;
        event.action = static_cast<std::int32_t>(record.action);
        event.fileId = record.fileId;
        event.attributes = record.attributes;
        event.path = getLongPathName(path);
        sink(event);
    });
    if (!complete)
        spdlog::warn("Monitor record out of bounds:{}", context.folder.toStdString());
}

void DirectoryMonitor::rebuild(const ThreadInstance& owner)
{
    std::lock_guard<std::mutex> guard(lock);
    closePort();
    retired.clear();
    retireWatches();
    // A stop that came after the loop's last look is not undone by arming again.
    if (owner.isStopped())
        return;
    const std::uint64_t added = addedCount;
    const QStringList listed = folders;
    for (const QString& folder : listed) {
        if (!armFolder(folder))
            dropFolder(folder);
    }
    armedCount = added;
    armedChanged.notify_all();
}

bool DirectoryMonitor::armFolder(const QString& folder)
{
    auto context = std::make_unique<WatchContext>(folder);
    context->directory = CreateFileW(utf8ToWide(folder.toStdString()).c_str(), FILE_LIST_DIRECTORY,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (context->directory == INVALID_HANDLE_VALUE)
        return false;
    HANDLE port = CreateIoCompletionPort(context->directory, completionPort,
                                         reinterpret_cast<ULONG_PTR>(context.get()), 0);
    if (port == nullptr)
        return false;
    completionPort = port;  // the first binding of a pass made it
    if (!context->arm())
        return false;
    spdlog::info("Monitoring path:{}", folder.toStdString());
    const HANDLE directory = context->directory;
    watches[directory] = std::move(context);
    return true;
}

void DirectoryMonitor::dropFolder(const QString& folder)
{
    spdlog::warn("Monitoring path failed, dropped:{}", folder.toStdString());
    folders.removeAll(folder);
}
