// The functions libcurl calls back during a transfer. None of them lets an exception out.
#include "CommonPart/http/HttpClient.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <sys/socket.h>

#include <spdlog/spdlog.h>

#include "CommonPart/http/HttpFile.h"

size_t HttpClient::writeCallback(char* data, size_t size, size_t count, void* userData)
{
    // userData is writeContext_ or headerContext_; kind tells which stream the data belongs to.
    auto* context = static_cast<CallbackContext*>(userData);
    size_t total = size * count;
    try {
        if (context->kind == 1) {
            std::string& headers = context->client->rawResponseHeaders_;
            // The min keeps the unsigned subtraction from wrapping. For example, with headers
            // already 10 bytes under the cap, a 20-byte chunk gives 20 > 10 and returns 0, so
            // libcurl ends the transfer with a write error.
            if (total > kMaxHeldBytes - std::min(headers.size(), kMaxHeldBytes))
                return 0;
            headers.append(data, total);
            return total;
        }
        return context->client->writeBody(data, total);
    } catch (const std::exception&) {
        return 0; // out of memory: libcurl ends the transfer with a write error
    }
}

size_t HttpClient::writeBody(const char* data, size_t size)
{
    // An empty downloadPath_ means the body is kept in memory, under the same cap as the headers.
    if (downloadPath_.empty()) {
        if (size > kMaxHeldBytes - std::min(responseBody_.size(), kMaxHeldBytes)) {
            spdlog::error("Http response body larger than {} bytes, transfer stopped", kMaxHeldBytes);
            return 0;
        }
        responseBody_.append(data, size);
        return size;
    }
    // The temporary file is opened at the first body chunk. A reply with no body creates no file,
    // and finishDownload then leaves the target alone.
    if (!downloadFile_) {
        downloadTempPath_ = httpTempPathBeside(downloadPath_);
        downloadFile_ = openHttpFile(downloadTempPath_, "wb", downloadPath_);
    }
    if (!downloadFile_)
        return 0;
    // A short write (disk full) must end the transfer as a failure, not leave a cut file.
    return std::fwrite(data, 1, size, downloadFile_);
}

size_t HttpClient::readCallback(char* buffer, size_t size, size_t count, void* userData)
{
    return static_cast<HttpClient*>(userData)->readUpload(buffer, size * count);
}

size_t HttpClient::readUpload(char* buffer, size_t size)
{
    if (uploadFile_) {
        // In the unranged case, end is the file size that openUploadFile measured.
        bool ranged = rangeStart_ >= 0 && rangeLength_ > 0;
        std::int64_t end = (ranged ? rangeStart_ : 0) + uploadLength_;
        std::int64_t position = ftello(uploadFile_);
        if (position < 0 || position >= end)
            return 0;
        // The last read of a range is cut to the bytes left. For example, with end 150, position
        // 140 and 16384 bytes asked, 10 are read.
        if (ranged)
            size = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), end - position));
        size_t read = std::fread(buffer, 1, size, uploadFile_);
        // A read of 0 bytes without an error is the end of the body; with a stream error it aborts
        // the transfer.
        return read == 0 && std::ferror(uploadFile_) ? CURL_READFUNC_ABORT : read;
    }
    // The min stops the count wrapping if the read position has passed the body's size.
    size_t remaining = uploadBody_.size() - std::min(uploadReadPos_, uploadBody_.size());
    size_t copied = std::min(remaining, size);
    std::memcpy(buffer, uploadBody_.data() + uploadReadPos_, copied);
    uploadReadPos_ += copied;
    return copied;
}

int HttpClient::seekCallback(void* userData, curl_off_t offset, int origin)
{
    // Only absolute, non-negative offsets are served. CANTSEEK lets libcurl fall back to other
    // means, which may fail the request.
    if (origin != SEEK_SET || offset < 0)
        return CURL_SEEKFUNC_CANTSEEK;
    return static_cast<HttpClient*>(userData)->seekUpload(offset);
}

// An offset within the body sent: the file's range (from its start when unranged), or the
// stored body.
int HttpClient::seekUpload(curl_off_t offset)
{
    // Offsets past the declared length are refused the same way.
    if (offset > static_cast<curl_off_t>(uploadLength_))
        return CURL_SEEKFUNC_CANTSEEK;
    if (uploadFile_) {
        const bool ranged = rangeStart_ >= 0 && rangeLength_ > 0;
        const off_t position = static_cast<off_t>((ranged ? rangeStart_ : 0) + offset);
        return fseeko(uploadFile_, position, SEEK_SET) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }
    uploadReadPos_ = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int HttpClient::progressCallback(void* userData, curl_off_t downloadTotal, curl_off_t downloaded,
                                 curl_off_t uploadTotal, curl_off_t uploaded)
{
    return static_cast<HttpClient*>(userData)->reportProgress(downloadTotal, downloaded, uploadTotal, uploaded);
}

int HttpClient::reportProgress(curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                               curl_off_t uploaded)
{
    if (!progressHook_)
        return 0;
    // For file and multipart uploads the totals are corrected. A range reports progress against
    // the whole file: with a 1000-byte file, start 600 and 100 bytes sent, the hook sees 700 of
    // 1000. An unknown total is replaced by the measured file size.
    if (transferKind_ == 2) {
        if (rangeStart_ >= 0 && rangeLength_ > 0) {
            uploadTotal = static_cast<curl_off_t>(uploadTotalSize_);
            uploaded += static_cast<curl_off_t>(rangeStart_);
        } else if (uploadTotal <= 0) {
            uploadTotal = static_cast<curl_off_t>(uploadTotalSize_);
        }
    }
    return progressHook_(progressUserData_, static_cast<double>(downloadTotal), static_cast<double>(downloaded),
                         static_cast<double>(uploadTotal), static_cast<double>(uploaded));
}

int HttpClient::prerequestCallback(void* userData, char*, char*, int, int)
{
    try {
        // A refused origin, or an exception while checking it, aborts the request before it is
        // sent, and the transfer fails.
        if (static_cast<HttpClient*>(userData)->requestOriginAllowed())
            return CURL_PREREQFUNC_OK;
    } catch (const std::exception&) {
    }
    return CURL_PREREQFUNC_ABORT;
}

int HttpClient::socketOptionCallback(void* userData, curl_socket_t socket, curlsocktype purpose)
{
    auto* client = static_cast<HttpClient*>(userData);
    // With the default base this asks the system for a send buffer of 65568 bytes on each socket
    // libcurl creates.
    int size = client->sendBufferBase_ + 32;
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    return CURL_SOCKOPT_OK;
}
