// A burst of new files in folders of 1,000, made the way an initial sync makes placeholders
// (open, ftruncate, two fsetxattr, close), watched once through ReadDirectoryChangesExW on a
// completion port and once by a plain recursive inotify loop. Each round times how long after
// the writer's last file the watcher has seen every file (what a watcher adds to the burst: the
// writer's own time is the same for both), and notes whether changes were lost.
//
// Usage: bench_watch [files]   (default 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/base/Handles.h"
#include "platform/files/FileApi.h"
#include "platform/text/CodePages.h"
#include "platform/watch/WatchApi.h"
#include "tests/support/TestMachine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFilesPerFolder = 1000;
constexpr int kRounds = 3;
constexpr auto kGiveUpAfter = std::chrono::seconds(60);
constexpr std::uint32_t kRawMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

struct Outcome {
    double seconds = 0; // from the writer's end to the last file seen (0 when seen before it ended)
    std::size_t seen = 0;
    bool lost = false;
    Clock::time_point lastSeen{}; // when the watcher had seen every file it saw
};

void makePlaceholder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::ftruncate(fd, 4096) != 0)
        std::perror("ftruncate");
    const char identity[] = "0123456789abcdef";
    ::fsetxattr(fd, "user.bench.identity", identity, sizeof identity, 0);
    ::fsetxattr(fd, "user.bench.state", "1", 1, 0);
    ::close(fd);
}

void makeBurst(const std::string& root, int files)
{
    for (int folder = 0; folder * kFilesPerFolder < files; ++folder) {
        const std::string dir = root + "/d" + std::to_string(folder);
        ::mkdir(dir.c_str(), 0755);
        const int count = std::min(kFilesPerFolder, files - folder * kFilesPerFolder);
        for (int i = 0; i < count; ++i)
            makePlaceholder(dir + "/file-" + std::to_string(i) + ".dat");
    }
}

// Runs the burst into `root` while `watch` consumes; `watch` returns when it has seen every file,
// lost changes, or the time is up.
Outcome timeBurst(const std::string& root, int files, const std::function<Outcome()>& watch)
{
    Clock::time_point written{};
    std::thread writer([&] {
        makeBurst(root, files);
        written = Clock::now();
    });
    Outcome outcome = watch();
    writer.join();
    outcome.seconds = std::max(0.0, std::chrono::duration<double>(outcome.lastSeen - written).count());
    return outcome;
}

// The baseline: one inotify instance, a watch added (and the folder listed) for each new folder.
class RawWatcher {
public:
    explicit RawWatcher(const std::string& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        add(root);
    }
    ~RawWatcher() { ::close(fd_); }

    Outcome run(std::size_t files)
    {
        Outcome outcome;
        alignas(inotify_event) char buffer[65536];
        const auto deadline = Clock::now() + kGiveUpAfter;
        while (seen_.size() < files && !outcome.lost && Clock::now() < deadline) {
            pollfd fds{fd_, POLLIN, 0};
            ::poll(&fds, 1, 100);
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                outcome.lost = outcome.lost || (event->mask & IN_Q_OVERFLOW);
                handle(*event);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (got > 0)
                outcome.lastSeen = Clock::now();
        }
        outcome.seen = seen_.size();
        return outcome;
    }

private:
    void add(const std::string& path)
    {
        const int wd = ::inotify_add_watch(fd_, path.c_str(), kRawMask);
        if (wd >= 0)
            folders_[wd] = path;
    }

    void handle(const inotify_event& event)
    {
        if (!(event.mask & IN_CREATE) || event.len == 0)
            return;
        const std::string path = folders_[event.wd] + "/" + event.name;
        if (!(event.mask & IN_ISDIR)) {
            seen_.insert(path);
            return;
        }
        add(path);
        DIR* dir = ::opendir(path.c_str());
        while (dir != nullptr) {
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr)
                break;
            if (entry->d_type == DT_REG)
                seen_.insert(path + "/" + entry->d_name);
        }
        if (dir != nullptr)
            ::closedir(dir);
    }

    int fd_;
    std::unordered_map<int, std::string> folders_;
    std::unordered_set<std::string> seen_;
};

// The stand-in: a folder handle on a port, one read of 64 KiB armed at a time.
class StandInWatcher {
public:
    explicit StandInWatcher(const std::wstring& folder) : buffer_(65536)
    {
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        directory_ = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        port_ = CreateIoCompletionPort(directory_, nullptr, 1, 0);
        armed_ = arm();
    }
    ~StandInWatcher()
    {
        CloseHandle(directory_);
        CloseHandle(port_);
    }

    Outcome run(std::size_t files)
    {
        Outcome outcome;
        const auto deadline = Clock::now() + kGiveUpAfter;
        while (armed_ && seen_.size() < files && !outcome.lost && Clock::now() < deadline) {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            if (!GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, 100)) {
                outcome.lost = overlapped != nullptr; // the read failed
                continue;
            }
            outcome.lost = bytes == 0;
            take(bytes);
            outcome.lastSeen = Clock::now();
            armed_ = arm();
        }
        outcome.seen = seen_.size();
        return outcome;
    }

private:
    bool arm()
    {
        std::memset(&overlapped_, 0, sizeof overlapped_);
        return ReadDirectoryChangesExW(directory_, buffer_.data(), static_cast<DWORD>(buffer_.size()), TRUE, 0x13,
                                       nullptr, &overlapped_, nullptr, ReadDirectoryNotifyExtendedInformation) != FALSE;
    }

    void take(DWORD bytes)
    {
        for (std::size_t offset = 0; offset < bytes;) {
            const auto* record = reinterpret_cast<const FILE_NOTIFY_EXTENDED_INFORMATION*>(buffer_.data() + offset);
            if (record->Action == FILE_ACTION_ADDED && !(record->FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                seen_.emplace(record->FileName, record->FileNameLength / sizeof(char16_t));
            if (record->NextEntryOffset == 0)
                break;
            offset += record->NextEntryOffset;
        }
    }

    HANDLE directory_ = INVALID_HANDLE_VALUE;
    HANDLE port_ = nullptr;
    std::vector<unsigned char> buffer_;
    OVERLAPPED overlapped_{};
    bool armed_ = false;
    std::unordered_set<std::u16string> seen_;
};

Outcome median(std::vector<Outcome> outcomes)
{
    std::sort(outcomes.begin(), outcomes.end(),
              [](const Outcome& a, const Outcome& b) { return a.seconds < b.seconds; });
    Outcome middle = outcomes[outcomes.size() / 2];
    for (const auto& o : outcomes) {
        middle.lost = middle.lost || o.lost;
        middle.seen = std::min(middle.seen, o.seen);
    }
    return middle;
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    qmtest::TestMachine machine;
    std::vector<Outcome> raw;
    std::vector<Outcome> standIn;
    for (int round = 0; round < kRounds; ++round) {
        const std::string rawRoot = machine.driveC() + "/raw" + std::to_string(round);
        const std::string name = "standin" + std::to_string(round);
        std::filesystem::create_directories(rawRoot);
        std::filesystem::create_directories(machine.driveC() + "/" + name);
        auto runRaw = [&] {
            RawWatcher watcher(rawRoot);
            raw.push_back(timeBurst(rawRoot, files, [&] { return watcher.run(files); }));
        };
        auto runStandIn = [&] {
            StandInWatcher watcher(standin::utf8ToUtf16("C:\\" + name));
            standIn.push_back(timeBurst(machine.driveC() + "/" + name, files, [&] { return watcher.run(files); }));
        };
        // Each goes first in turn, so neither always meets the fresher file system.
        if (round % 2 == 0) {
            runRaw();
            runStandIn();
        } else {
            runStandIn();
            runRaw();
        }
        std::filesystem::remove_all(rawRoot);
        std::filesystem::remove_all(machine.driveC() + "/" + name);
    }
    const Outcome r = median(raw);
    const Outcome s = median(standIn);
    // Both may see the last file before the writer ends (its name comes before its data): 0 ms.
    const std::string ratio = r.seconds > 0 ? std::to_string(s.seconds / r.seconds) : std::string("-");
    std::printf("BENCH|watch burst of %d new files: from the writer's end to the last file seen|%.2f ms|%.2f ms|%s\n",
                files, 1000 * s.seconds, 1000 * r.seconds, ratio.c_str());
    std::printf("BENCH|watch burst of %d new files: files delivered%s|%zu files|%zu files%s|%.2f\n", files,
                s.lost ? " (changes lost)" : "", s.seen, r.seen, r.lost ? " (changes lost)" : "",
                r.seen == 0 ? 0.0 : static_cast<double>(s.seen) / static_cast<double>(r.seen));
    return 0;
}
