// A watched folder for the tests: a folder handle bound to its own port, one armed read, and
// the records collected from the port.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/Handles.h"
#include "platform/files/FileApi.h"
#include "platform/text/CodePages.h"
#include "platform/watch/WatchApi.h"
#include "platform/watch/WatchSuppression.h"

namespace watchtest {

struct Record {
    DWORD action = 0; // 0 marks a completion of 0 bytes (changes lost)
    std::string name; // UTF-8, as reported (backslashes)
    std::int64_t fileId = 0;
    DWORD attributes = 0;
};

class WatchSession {
public:
    WatchSession(const std::wstring& folder, DWORD filter = 0x13, DWORD bufferLength = 65536,
                 READ_DIRECTORY_NOTIFY_INFORMATION_CLASS informationClass = ReadDirectoryNotifyExtendedInformation);
    ~WatchSession();

    bool opened() const { return port_ != nullptr; }
    BOOL arm();
    // Collects records until `done` holds for all collected so far, or the time runs out;
    // then goes on for `quietMs` to catch records that should not be there.
    std::vector<Record> collect(const std::function<bool(const std::vector<Record>&)>& done,
                                int timeoutMs = 5000, int quietMs = 150);
    std::vector<Record> collectCount(std::size_t count) {
        return collect([count](const std::vector<Record>& r) { return r.size() >= count; });
    }

    // The reads completed so far, lost-change completions included.
    std::size_t completions() const { return completions_; }
    // The result of the last wait that failed (0 when none did).
    DWORD lastFailure() const { return lastFailure_; }
    bool failedWithOverlapped() const { return failedWithOverlapped_; }
    HANDLE directory() const { return directory_; }
    HANDLE port() const { return port_; }
    const unsigned char* buffer() const { return buffer_.data(); }
    void closeDirectory();

private:
    void parse(DWORD bytes, std::vector<Record>& records) const;

    HANDLE directory_ = INVALID_HANDLE_VALUE;
    HANDLE port_ = nullptr;
    DWORD filter_;
    READ_DIRECTORY_NOTIFY_INFORMATION_CLASS class_;
    std::vector<unsigned char> buffer_;
    OVERLAPPED overlapped_{};
    bool armed_ = false;
    std::size_t completions_ = 0;
    DWORD lastFailure_ = 0;
    bool failedWithOverlapped_ = false;
};

} // namespace watchtest
