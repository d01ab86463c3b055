/*
 * Drives one directory watch through a completion port. The constructor opens the folder for
 * overlapped reads and binds it to a new port. arm starts a recursive change read into the buffer.
 * collect waits on the port, hands each completed buffer to parse, and re-arms at once. parse
 * turns a buffer into Records, or a zero-byte completion into one Record with action 0. armed_
 * tells collect whether a read is already pending, so a session the test armed itself is not armed
 * a second time.
 */
#include "tests/platform_watch/WatchSession.h"

#include <chrono>
#include <cstring>

namespace watchtest {

WatchSession::WatchSession(const std::wstring& folder, DWORD filter, DWORD bufferLength,
                           READ_DIRECTORY_NOTIFY_INFORMATION_CLASS informationClass)
    : filter_(filter), class_(informationClass), buffer_(bufferLength + 8, 0)
{
    directory_ = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    // A folder that fails to open leaves port_ null, which opened() reports. buffer_ then keeps
    // its bufferLength + 8 bytes.
    if (directory_ == INVALID_HANDLE_VALUE)
        return;
    // The session's address is the completion key, and a concurrency of 0 leaves the thread count
    // to the system.
    port_ = CreateIoCompletionPort(directory_, nullptr, reinterpret_cast<ULONG_PTR>(this), 0);
    buffer_.resize(bufferLength);
}

WatchSession::~WatchSession()
{
    closeDirectory();
    if (port_ != nullptr)
        CloseHandle(port_);
}

void WatchSession::closeDirectory()
{
    if (directory_ != INVALID_HANDLE_VALUE)
        CloseHandle(directory_);
    directory_ = INVALID_HANDLE_VALUE;
}

BOOL WatchSession::arm()
{
    // Each read starts from a zeroed OVERLAPPED. The TRUE below watches the whole subtree, and
    // with no completion routine the result is posted to the port.
    std::memset(&overlapped_, 0, sizeof overlapped_);
    const BOOL armed = ReadDirectoryChangesExW(directory_, buffer_.data(), static_cast<DWORD>(buffer_.size()), TRUE,
                                               filter_, nullptr, &overlapped_, nullptr, class_);
    armed_ = armed != FALSE;
    return armed;
}

void WatchSession::parse(DWORD bytes, std::vector<Record>& records) const
{
    // A completion of zero bytes means changes were lost. It becomes a single default Record whose
    // action is 0.
    if (bytes == 0) {
        records.push_back(Record{});
        return;
    }
    std::size_t offset = 0;
    for (;;) {
        Record record;
        const unsigned char* at = buffer_.data() + offset;
        std::u16string name;
        if (class_ == ReadDirectoryNotifyExtendedInformation) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_EXTENDED_INFORMATION*>(at);
            record.action = info->Action;
            record.fileId = info->FileId.QuadPart;
            record.attributes = info->FileAttributes;
            // FileNameLength counts bytes, so halving it gives UTF-16 units. The name carries no
            // terminator, so the length alone bounds it.
            name.assign(info->FileName, info->FileNameLength / 2);
        } else {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
            record.action = info->Action;
            name.assign(info->FileName, info->FileNameLength / 2);
        }
        std::wstring wide(name.begin(), name.end());
        record.name = standin::utf16ToUtf8(wide);
        records.push_back(record);
        // Both record layouts begin with the offset of the next record, so it is read the same way
        // for either class. The walk stops at offset 0 or at an offset reaching past the bytes
        // filled. For example, with bytes 120 and records at 0, 40 and 88, the third has offset 0
        // and ends the walk.
        DWORD next = 0;
        std::memcpy(&next, at, sizeof next);
        if (next == 0 || offset + next >= bytes)
            break;
        offset += next;
    }
}

std::vector<Record> WatchSession::collect(const std::function<bool(const std::vector<Record>&)>& done,
                                          int timeoutMs, int quietMs)
{
    using Clock = std::chrono::steady_clock;
    std::vector<Record> records;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool quiet = false;
    if (!armed_ && !arm())
        return records;
    for (;;) {
        // Once done holds, the deadline becomes quietMs from now and collecting goes on, so
        // unwanted extra records still land in the result. A quietMs of 0 ends the loop at the
        // next check.
        if (!quiet && done(records)) {
            quiet = true;
            deadline = Clock::now() + std::chrono::milliseconds(quietMs);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        // A failed wait with no OVERLAPPED is a timeout. One that returns the OVERLAPPED is a
        // failed read: it stops collecting and leaves the session unarmed.
        if (!GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, static_cast<DWORD>(left))) {
            if (overlapped == nullptr)
                continue; // timed out: the loop ends at the deadline
            lastFailure_ = GetLastError();
            failedWithOverlapped_ = true;
            armed_ = false;
            break;
        }
        armed_ = false;
        ++completions_;
        parse(bytes, records);
        // Re-arming before the next wait keeps a read pending for the next changes. A failed
        // re-arm leaves armed_ false, so the next collect tries arm again.
        if (!arm()) {
            lastFailure_ = GetLastError();
            break;
        }
    }
    return records;
}

} // namespace watchtest
