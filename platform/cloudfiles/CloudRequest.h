// One request the stand-in raised with a provider: FETCH_DATA for a dehydrated file or
// FETCH_PLACEHOLDERS for a folder, from the moment it is raised until it is answered, failed,
// cancelled or timed out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "platform/cloudfiles/CfTypes.h"
#include "platform/cloudfiles/Connections.h"
#include "platform/cloudfiles/ItemAccess.h"

namespace standin {

class CloudRequest {
public:
    // Takes its own descriptors of the item.
    CloudRequest(LONGLONG transferKey, CF_CALLBACK_TYPE type, std::shared_ptr<Connection> connection,
                 const CloudItem& item, std::vector<BYTE> identity);
    ~CloudRequest();
    CloudRequest(const CloudRequest&) = delete;
    CloudRequest& operator=(const CloudRequest&) = delete;

    bool usable() const { return fd_ >= 0; }
    LONGLONG transferKey() const { return transferKey_; }
    CF_CALLBACK_TYPE type() const { return type_; }
    const std::shared_ptr<Connection>& connection() const { return connection_; }
    std::uint64_t inode() const { return inode_; }
    std::uint64_t fileSize() const { return fileSize_; }
    int descriptor() const { return fd_; }
    const std::string& linuxPath() const { return linuxPath_; }

    // The callback information the provider receives; valid while the request lives.
    void fillInfo(CF_CALLBACK_INFO& info) const;

    // A TRANSFER_DATA with status 0: checks and writes the range. complete is set when every
    // byte of the file has arrived.
    HRESULT writeData(const void* buffer, LONGLONG offset, LONGLONG length, bool& complete);
    // Counts placeholders handed over; complete when the announced total has arrived.
    HRESULT notePlaceholders(LONGLONG total, DWORD count, bool& complete);
    HRESULT noteProgress(LONGLONG total, LONGLONG completed);

    // Ends the request with a result (files: on success the data is marked present, on failure
    // anything written is dropped again). False when it had already ended.
    bool conclude(HRESULT result);
    // Waits for the end; a request whose provider did no work on any of its requests for the time-out is ended with
    // ERROR_CLOUD_FILE_REQUEST_TIMEOUT, and timedOut tells the caller that this wait ended it.
    HRESULT wait(std::chrono::milliseconds timeout, bool& timedOut);
    bool ended() const;

    struct Progress {
        LONGLONG total = 0;
        LONGLONG completed = 0;
        int reports = 0;
        std::uint64_t bytesWritten = 0;
    };
    Progress progress() const;
    HRESULT result() const;

private:
    // Notes the transfer in this process and in the file's state (markData ends both).
    void markTransferStart();
    // Valid work by the provider: it keeps this and every other request of the connection alive.
    std::chrono::steady_clock::time_point touch();
    // Hides the transfer's writes from directory watches, renewed while the transfer goes on.
    void keepHidden(std::chrono::steady_clock::time_point now);
    void cover(std::uint64_t start, std::uint64_t end);
    // The last sign of life that counts for the time-out of this request.
    std::chrono::steady_clock::time_point activity() const;
    bool coversWholeFile() const;
    void markData(bool present);

    const LONGLONG transferKey_;
    const CF_CALLBACK_TYPE type_;
    std::shared_ptr<Connection> connection_;
    int fd_ = -1;
    int writableFd_ = -1;
    bool filterTransfer_ = false;  // writableFd_ is the machine's filter's descriptor
    std::string linuxPath_;
    std::uint64_t inode_ = 0;
    std::uint64_t rootInode_ = 0;
    std::uint64_t fileSize_ = 0;
    struct stat before_ {};  // the file before the first range: its times are put back at the end
    std::chrono::steady_clock::time_point hiddenUntil_;
    std::vector<BYTE> identity_;
    std::wstring volume_;
    std::wstring normalizedPath_;
    CF_PROCESS_INFO processInfo_{};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    HRESULT result_ = S_OK;
    std::chrono::steady_clock::time_point lastActivity_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> covered_;  // merged [start, end)
    LONGLONG placeholdersSoFar_ = 0;
    Progress progress_;
};

} // namespace standin
