/*
 * Holds this process's connections in a mutex-guarded map keyed by connection key, and records
 * machine-wide which roots are connected. Each connection claims a mark file named after its
 * root's device and inode, keeps a holder lock on that file and writes a JSON record into it; stop
 * removes the file. machineConnections reads those records back, counting only files whose lock is
 * held, and connectionFor picks the innermost root that holds a path.
 */
#include "platform/cloudfiles/Connections.h"

#include <atomic>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cloudfiles/ControlSocket.h"
#include "platform/machine/HolderLock.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

std::mutex tableMutex;
// A function-local static, built on first use.
std::map<LONGLONG, std::shared_ptr<Connection>>& table()
{
    static std::map<LONGLONG, std::shared_ptr<Connection>> connections;
    return connections;
}

std::string marksFolder()
{
    // The folder is ensured on every call, with owner-only permissions.
    const std::string folder = machineFile("cloudfiles/connections");
    makeLinuxFolders(folder, 0700);
    return folder;
}

bool writeAll(int fd, const std::string& text)
{
    // Truncating first means a shorter record leaves no tail of an older one; a short write
    // returns false.
    if (::ftruncate(fd, 0) != 0)
        return false;
    return ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::string readText(const std::string& path)
{
    std::string text;
    // An unopenable file yields empty text; reading stops at end of file or at the first error.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t read;
    while ((read = ::read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(read));
    ::close(fd);
    return text;
}

} // namespace

Connection::Connection(LONGLONG key, SyncRootRecord root, LPCVOID context)
    : key_(key), root_(std::move(root)), context_(context)
{
}

Connection::~Connection()
{
    // A connection dropped without a disconnect still stops its socket and removes its mark.
    stop();
}

CF_CALLBACK Connection::callbackFor(CF_CALLBACK_TYPE type) const
{
    const auto it = callbacks_.find(type);
    return it == callbacks_.end() ? nullptr : it->second;
}

void Connection::noteWork(std::chrono::steady_clock::time_point when)
{
    // Stored as a raw tick count in an atomic, so waiting requests on other threads read it
    // without a lock; 0 stands for the clock's epoch.
    lastWork_.store(when.time_since_epoch().count());
}

std::chrono::steady_clock::time_point Connection::lastWork() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastWork_.load()));
}

HRESULT Connection::claimRoot()
{
    struct stat st {};
    if (::stat(root_.linuxPath.c_str(), &st) != 0)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Naming by device and inode gives the same mark for a root however its path is spelled.
    markPath_ = marksFolder() + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".json";
    // Each retry covers the case where the file we opened was unlinked before we locked it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(markPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return HRESULT_FROM_WIN32(ERROR_CANTOPEN);
        // When the holder lock cannot be taken, the root counts as connected by someone else.
        if (!takeHolderLock(fd)) {
            ::close(fd);
            return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_ALREADY_CONNECTED);
        }
        // The holder before us may have removed the file between our open and our lock.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(markPath_.c_str(), &named) == 0 && held.st_ino == named.st_ino) {
            markFd_ = fd;
            return S_OK;
        }
        ::close(fd);
    }
    // Losing the race three times in a row is reported as already connected.
    return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_ALREADY_CONNECTED);
}

void Connection::startControl()
{
    control_ = std::make_unique<ControlSocket>();
    const std::string socketPath = control_->start(key_);
    const nlohmann::json record{{"path", utf16ToUtf8(root_.windowsPath)},
                                {"linuxPath", root_.linuxPath},
                                {"pid", static_cast<int>(::getpid())},
                                {"key", key_},
                                {"socket", socketPath}};
    // The record is written only when the mark is held.
    if (markFd_ >= 0)
        writeAll(markFd_, record.dump());
}

void Connection::stop()
{
    if (control_) {
        control_->stop();
        control_.reset();
    }
    // Unlinking before closing keeps the lock held while the name disappears; a newcomer that had
    // opened the old file sees the inode mismatch and retries.
    if (markFd_ >= 0) {
        ::unlink(markPath_.c_str());
        ::close(markFd_);
        markFd_ = -1;
    }
}

void Connections::add(const std::shared_ptr<Connection>& connection)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    table()[connection->key()] = connection;
}

std::shared_ptr<Connection> Connections::remove(LONGLONG key)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    const auto it = table().find(key);
    if (it == table().end())
        return nullptr;
    auto connection = it->second;
    table().erase(it);
    return connection;
}

std::shared_ptr<Connection> Connections::byKey(LONGLONG key)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    const auto it = table().find(key);
    return it == table().end() ? nullptr : it->second;
}

std::shared_ptr<Connection> Connections::forPath(const std::string& linuxPath)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    std::shared_ptr<Connection> best;
    for (const auto& [key, connection] : table()) {
        const std::string& root = connection->root().linuxPath;
        // The longest root wins: with roots /a and /a/b, the path /a/b/c goes to /a/b. Among roots
        // of equal length, the first in key order stays.
        if (pathWithin(linuxPath, root) && (!best || root.size() > best->root().linuxPath.size()))
            best = connection;
    }
    return best;
}

LONGLONG Connections::newKey()
{
    // Keys of different processes differ too, so a key from elsewhere is never taken for ours.
    static std::atomic<LONGLONG> next{(static_cast<LONGLONG>(::getpid()) << 24) + 1};
    return next++;
}

std::vector<nlohmann::json> machineConnections()
{
    std::vector<nlohmann::json> live;
    const std::string folder = marksFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return live;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names of at least six characters ending in ".json" are considered.
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".json") != 0)
            continue;
        const std::string path = folder + "/" + name;
        // Held while some connection lives (looking takes no lock, so a provider that connects
        // meanwhile is not refused).
        if (!holderLockHeld(path))
            continue;
        try {
            // Records that fail to parse are skipped silently.
            live.push_back(nlohmann::json::parse(readText(path)));
        } catch (const std::exception&) {
        }
    }
    ::closedir(dir);
    return live;
}

nlohmann::json machineConnectionFor(const std::string& linuxPath)
{
    return connectionFor(machineConnections(), linuxPath);
}

nlohmann::json connectionFor(const std::vector<nlohmann::json>& connections, const std::string& linuxPath)
{
    const nlohmann::json* best = nullptr;
    size_t bestLength = 0;
    for (const auto& connection : connections) {
        const std::string root = connection.value("linuxPath", std::string());
        // Unlike forPath, a tie in root length goes to the later connection in the list; when
        // nothing matches, null JSON is returned.
        if (pathWithin(linuxPath, root) && root.size() >= bestLength) {
            bestLength = root.size();
            best = &connection;
        }
    }
    return best != nullptr ? *best : nlohmann::json();
}

} // namespace standin
