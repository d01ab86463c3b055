#include "platform/cloudfiles/CloudRequest.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cloudfiles/FileContent.h"
#include "platform/cloudfiles/ItemStateLock.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/filter/FilterClient.h"

namespace standin {
namespace {

constexpr std::uint64_t kBlock = 4096;

HRESULT invalidRequest()
{
    return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST);
}

} // namespace

namespace {

// Whether the machine's filter handed over a descriptor of the item's file to write through (its
// writes raise no access events, so they are not held one by one).
bool filterHandedOver(const CloudItem& item, int fd)
{
    struct stat given {}, own {};
    return item.transferFd >= 0 && ::fstat(item.transferFd, &given) == 0 && ::fstat(fd, &own) == 0 &&
           given.st_dev == own.st_dev && given.st_ino == own.st_ino &&
           (::fcntl(item.transferFd, F_GETFL) & O_ACCMODE) == O_RDWR;
}

// A read-write descriptor of our own whose writes the filter does not hold range by range: its
// own when it gives one, else the one we opened.
int quietWritable(int fd)
{
    const int writable = openForWriting(fd);
    if (writable < 0)
        return writable;
    const int quiet = transferDescriptorFromFilter(writable);
    if (quiet < 0)
        return writable;
    ::close(writable);
    return quiet;
}

} // namespace

CloudRequest::CloudRequest(LONGLONG transferKey, CF_CALLBACK_TYPE type, std::shared_ptr<Connection> connection,
                           const CloudItem& item, std::vector<BYTE> identity)
    : transferKey_(transferKey), type_(type), connection_(std::move(connection)), identity_(std::move(identity))
{
    fd_ = ::fcntl(item.fd, F_DUPFD_CLOEXEC, 0);
    if (type_ == CF_CALLBACK_TYPE_FETCH_DATA && fd_ >= 0) {
        filterTransfer_ = filterHandedOver(item, fd_);
        writableFd_ = filterTransfer_ ? ::fcntl(item.transferFd, F_DUPFD_CLOEXEC, 0) : quietWritable(fd_);
    }
    if (type_ == CF_CALLBACK_TYPE_FETCH_DATA && writableFd_ < 0 && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    linuxPath_ = item.linuxPath;
    inode_ = item.inode;
    fileSize_ = item.directory ? 0 : item.size;
    if (writableFd_ >= 0)
        markTransferStart();
    rootInode_ = connection_->root().rootInode;
    splitWindowsPath(linuxPath_, volume_, normalizedPath_);
    processInfo_.StructSize = sizeof(CF_PROCESS_INFO);
    processInfo_.ProcessId = static_cast<DWORD>(::getpid());
    processInfo_.ImagePath = L"";
    processInfo_.PackageName = L"";
    processInfo_.ApplicationId = L"";
    processInfo_.CommandLine = L"";
    lastActivity_ = std::chrono::steady_clock::now();
}

void CloudRequest::markTransferStart()
{
    keepHidden(std::chrono::steady_clock::now());
    // The file as the provider's last change left it: its size is what the transfer fills.
    const ItemStateLock lock(fd_);
    if (::fstat(fd_, &before_) != 0) {
        before_ = {};
        return;
    }
    fileSize_ = static_cast<std::uint64_t>(before_.st_size);
    PlaceholderState state = readPlaceholderState(fd_);
    before_.st_mtim = writeTimeBefore(state.transfer, before_.st_mtim);
    noteTransferStart(before_.st_ino, before_.st_mtim);
    state.transfer = markOfThisProcess(before_.st_mtim);
    state.writer = state.transfer.pid;
    writePlaceholderState(fd_, state);
}

CloudRequest::~CloudRequest()
{
    if (writableFd_ >= 0)
        ::close(writableFd_);
    if (fd_ >= 0)
        ::close(fd_);
}

void CloudRequest::fillInfo(CF_CALLBACK_INFO& info) const
{
    info = CF_CALLBACK_INFO{};
    info.StructSize = sizeof(CF_CALLBACK_INFO);
    info.ConnectionKey.Internal = connection_->key();
    info.CallbackContext = const_cast<LPVOID>(connection_->context());
    info.VolumeGuidName = L"";
    info.VolumeDosName = volume_.c_str();
    info.SyncRootFileId.QuadPart = static_cast<LONGLONG>(rootInode_);
    info.FileId.QuadPart = static_cast<LONGLONG>(inode_);
    info.FileSize.QuadPart = static_cast<LONGLONG>(fileSize_);
    info.FileIdentity = identity_.empty() ? nullptr : identity_.data();
    info.FileIdentityLength = static_cast<DWORD>(identity_.size());
    info.NormalizedPath = normalizedPath_.c_str();
    info.TransferKey.QuadPart = transferKey_;
    info.ProcessInfo = const_cast<CF_PROCESS_INFO*>(&processInfo_);
    info.RequestKey.QuadPart = transferKey_;
}

std::chrono::steady_clock::time_point CloudRequest::touch()
{
    lastActivity_ = std::chrono::steady_clock::now();
    connection_->noteWork(lastActivity_);
    return lastActivity_;
}

std::chrono::steady_clock::time_point CloudRequest::activity() const
{
    return std::max(lastActivity_, connection_->lastWork());
}

bool CloudRequest::coversWholeFile() const
{
    if (fileSize_ == 0)
        return true;
    return covered_.size() == 1 && covered_[0].first == 0 && covered_[0].second >= fileSize_;
}

HRESULT CloudRequest::writeData(const void* buffer, LONGLONG offset, LONGLONG length, bool& complete)
{
    complete = false;
    if (type_ != CF_CALLBACK_TYPE_FETCH_DATA)
        return invalidRequest();
    if (offset < 0 || length < 0 || (length > 0 && buffer == nullptr))
        return E_INVALIDARG;
    const auto start = static_cast<std::uint64_t>(offset);
    auto end = start + static_cast<std::uint64_t>(length);
    // Ranges start on a 4096-byte boundary inside the file and are whole blocks, except the one
    // that reaches the end: it may be short, or longer than the file and cut at its end.
    if (end < start || start % kBlock != 0 || start > fileSize_ || (start == fileSize_ && start > 0 && length > 0))
        return invalidRequest();
    if (end >= fileSize_)
        end = fileSize_;
    else if (static_cast<std::uint64_t>(length) % kBlock != 0)
        return invalidRequest();
    length = static_cast<LONGLONG>(end - start);

    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        return invalidRequest();
    keepHidden(touch());
    // The times go back once, when the transfer ends (markData); until then the transfer's mark
    // names the time the file had before it, so a transfer cut short reads as no change.
    if (length > 0 && !writeRange(writableFd_, buffer, start, static_cast<std::uint64_t>(length)))
        return HRESULT_FROM_WIN32(ERROR_CANTWRITE);
    if (length > 0) {
        cover(start, end);
        progress_.bytesWritten += static_cast<std::uint64_t>(length);
    }
    complete = coversWholeFile();
    return S_OK;
}

void CloudRequest::cover(std::uint64_t start, std::uint64_t end)
{
    // The common case: the range continues the last one.
    if (!covered_.empty() && start >= covered_.back().first && start <= covered_.back().second) {
        covered_.back().second = std::max(covered_.back().second, end);
        return;
    }
    covered_.emplace_back(start, end);
    std::sort(covered_.begin(), covered_.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& range : covered_) {
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    covered_.swap(merged);
}

void CloudRequest::keepHidden(std::chrono::steady_clock::time_point now)
{
    constexpr auto kWindow = std::chrono::seconds(5);
    if (now + kWindow / 2 < hiddenUntil_)
        return;
    hideOwnWrite(linuxPath_);
    hiddenUntil_ = now + kWindow;
}

HRESULT CloudRequest::notePlaceholders(LONGLONG total, DWORD count, bool& complete)
{
    complete = false;
    if (type_ != CF_CALLBACK_TYPE_FETCH_PLACEHOLDERS)
        return invalidRequest();
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        return invalidRequest();
    placeholdersSoFar_ += count;
    touch();
    complete = placeholdersSoFar_ >= total;
    return S_OK;
}

HRESULT CloudRequest::noteProgress(LONGLONG total, LONGLONG completed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        return invalidRequest();
    if (total < 0 || completed < 0 || completed > total)
        return E_INVALIDARG;
    progress_.total = total;
    progress_.completed = completed;
    ++progress_.reports;
    touch();
    return S_OK;
}

void CloudRequest::markData(bool present)
{
    const ItemStateLock lock(fd_);
    // The times go back as they were before the first range (or as the provider set them while
    // the transfer ran), so the in-sync fingerprint holds.
    if (before_.st_ino != 0) {
        struct stat back = before_;
        ownTransferTime(before_.st_ino, back.st_mtim);
        restoreTimes(writableFd_, back);
        noteTransferEnd(before_.st_ino);
    }
    if (!present) {
        // The ranges written so far go while the transfer's mark still stands; the drop ends it.
        // The file keeps the size it has now: a newer version's size the provider gave it while
        // the transfer ran stands.
        const PlaceholderState state = readPlaceholderState(fd_);
        dropFileData(fd_, state.placeholder && state.dehydrated ? state.logicalSize : fileSize_);
        ownWriteDone(linuxPath_, fd_);
        return;
    }
    PlaceholderState state = readPlaceholderState(fd_);
    state.transfer = TransferMark{};
    // The print of the data is taken at the next check (not on the transfer's path).
    state.dehydrated = false;
    if (state.inSync)
        state.content = kContentPending;
    writePlaceholderState(fd_, state);
    markDataPresent(fd_);
    // The filter that asked drops the mark itself once it hears of the end.
    if (!filterTransfer_)
        unmarkForFilter(fd_);
    ownWriteDone(linuxPath_, fd_);
}

bool CloudRequest::conclude(HRESULT result)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_)
            return false;
        if (type_ == CF_CALLBACK_TYPE_FETCH_DATA)
            markData(SUCCEEDED(result));
        ended_ = true;
        result_ = result;
    }
    changed_.notify_all();
    return true;
}

HRESULT CloudRequest::wait(std::chrono::milliseconds timeout, bool& timedOut)
{
    timedOut = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!ended_) {
            if (changed_.wait_until(lock, activity() + timeout) == std::cv_status::timeout && !ended_ &&
                std::chrono::steady_clock::now() >= activity() + timeout)
                break;
        }
        if (ended_)
            return result_;
    }
    timedOut = conclude(HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_TIMEOUT));
    return result();
}

bool CloudRequest::ended() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

CloudRequest::Progress CloudRequest::progress() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

HRESULT CloudRequest::result() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

} // namespace standin
