// HTTP client: one transfer at a time over its own libcurl easy handle, synchronously on the
// calling thread. Per-request settings (headers, form parts, method, download file, range,
// upload body) are cleared after every transfer; URL, user agent, proxy, credentials,
// referer, progress hook and handle options stay. File paths are Windows-form UTF-8 text.
// Connections stay open after a transfer and serve the next one from any client of the same
// thread to the same server (see HttpConnectionShare).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <curl/curl.h>

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpFormField {
    bool isFile = false;
    std::string name;
    std::string value; // the text, or the path of a file part
    std::string fileName;
    std::string contentType;
};

// (user data, download total, downloaded, upload total, uploaded) -> 0 to go on, else abort.
using HttpProgressCallback = int (*)(void* userData, double downloadTotal, double downloaded,
                                     double uploadTotal, double uploaded);

class HttpClient {
public:
    // A response body (or header text) held in memory ends the transfer with a write error once
    // it would grow past this size; a body downloaded into a file has no such cap.
    static constexpr size_t kMaxHeldBytes = 64u * 1024u * 1024u;
    // The stall bound every transfer starts with: less than 1 byte a second, in either direction,
    // for this many seconds ends it (CURLE_OPERATION_TIMEDOUT). Settable per client through
    // setLongOption(CURLOPT_LOW_SPEED_LIMIT / CURLOPT_LOW_SPEED_TIME, ...); a time of 0 turns it
    // off (an upload whose server answers only after a long piece of work).
    static constexpr long kDefaultStallLimit = 1;
    static constexpr long kDefaultStallSeconds = 60;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A header whose value is empty is not sent (and suppresses libcurl's own header of that
    // name); a value of exactly "\n" sends the header with an empty value. A name or value that
    // would break the header line (CR, LF, a colon in the name) is refused and makes the next
    // transfer fail without sending anything. Caller headers never follow a redirect to another
    // host: such a redirect ends the transfer.
    void addHeader(const std::string& name, const std::string& value);
    void setUrl(const std::string& url);

    // The transfers are true exactly when libcurl completed them (an HTTP error status still
    // counts as completed; read responseCode). timeoutMs limits the connection set-up.
    bool post(const std::string& body, long timeoutMs);
    bool get(const std::string& url, long timeoutMs);
    bool postMultipart(long timeoutMs);
    bool postFile(const std::string& path, const std::string& body, long timeoutMs);
    bool putFile(const std::string& path, long timeoutMs);

    const std::string& responseBody() const;
    int responseCode();
    std::string errorMessage() const;

    void addFormField(const std::string& name, const std::string& value);
    void addFormFile(const std::string& name, const std::string& path, const std::string& fileName,
                     const std::string& contentType);
    void setRangeStart(std::int64_t start);
    void setRangeLength(std::int64_t length);
    void setMethod(const std::string& method);
    void setUserAgent(const std::string& userAgent);
    // A download goes to a temporary file beside `path`, which replaces `path` only when the
    // transfer completed with a 2xx status; otherwise `path` stays as it was.
    void setDownloadFile(const std::string& path);
    // The limit of the whole transfer.
    void setConnectTimeout(long timeoutMs);
    void setProxy(const std::string& host, long port, long type);
    void setCredentials(const std::string& user, const std::string& password);
    void setReferer(const std::string& referer);
    void setStringOption(CURLoption option, const std::string& value);
    void setLongOption(CURLoption option, long value);
    void setProgressCallback(HttpProgressCallback callback, void* userData);

    const std::string& responseHeaders() const;
    std::string responseHeader(const std::string& name) const;
    size_t responseHeaderCount() const;
    std::string responseHeaderAt(size_t index, std::string& name) const;
    CURLcode lastResult() const;
    std::string lastResultText() const;

private:
    struct CallbackContext {
        int kind; // 0 body, 1 header
        HttpClient* client;
    };

    static std::string caBundlePath();
    void setHandleOptions();
    void prepareRequest();
    bool applyMethod();
    bool openUploadFile(const std::string& path);
    void useUploadCallbacks();
    bool perform();
    void finishRequest();
    void finishDownload();
    bool requestOriginAllowed();
    bool sendsCallerHeaders() const;
    void parseResponseHeaders();
    std::string formText() const;
    size_t writeBody(const char* data, size_t size);
    size_t readUpload(char* buffer, size_t size);
    int seekUpload(curl_off_t offset);
    int reportProgress(curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                       curl_off_t uploaded);

    static size_t writeCallback(char* data, size_t size, size_t count, void* userData);
    static size_t readCallback(char* buffer, size_t size, size_t count, void* userData);
    static int seekCallback(void* userData, curl_off_t offset, int origin);
    static int progressCallback(void* userData, curl_off_t downloadTotal, curl_off_t downloaded,
                                curl_off_t uploadTotal, curl_off_t uploaded);
    static int prerequestCallback(void* userData, char* primaryIp, char* localIp, int primaryPort,
                                  int localPort);
    static int socketOptionCallback(void* userData, curl_socket_t socket, curlsocktype purpose);

    std::int32_t sendBufferBase_ = 65536;
    CURL* curl_ = nullptr;
    std::string caBundle_;

    std::string downloadPath_;
    std::string downloadTempPath_;
    FILE* downloadFile_ = nullptr;

    FILE* uploadFile_ = nullptr;
    std::string uploadBody_;
    size_t uploadReadPos_ = 0;
    std::int64_t uploadTotalSize_ = -1;
    std::int64_t uploadLength_ = 0;

    int transferKind_ = 0; // 0 none, 1 memory body, 2 file or multipart, 3 GET
    CallbackContext writeContext_{0, this};
    CallbackContext headerContext_{1, this};

    HttpProgressCallback progressHook_ = nullptr;
    void* progressUserData_ = nullptr;

    std::string url_;
    std::string userAgent_;
    std::string method_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    CURLcode lastResult_ = CURLE_OK;

    std::vector<HttpHeader> requestHeaders_;
    std::string refusedHeader_; // the name of a header refused for the next transfer
    std::string firstOrigin_;   // scheme, host and port of the transfer's first request
    bool sent_ = false;         // whether the last transfer reached libcurl
    std::vector<HttpHeader> responseHeaderList_;
    std::vector<HttpFormField> formFields_;
    std::string responseBody_;
    std::string rawResponseHeaders_;
    curl_slist* headerList_ = nullptr;

    std::int64_t rangeStart_ = -1;
    std::int64_t rangeLength_ = -1;
};
