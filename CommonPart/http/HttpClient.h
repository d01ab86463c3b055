// HTTP client: one transfer at a time over its own libcurl easy handle, synchronously on the
// calling thread. Per-request settings (headers, form parts, method, download file, range,
// upload body) are cleared after every transfer; URL, user agent, proxy, credentials,
// referer, progress hook and handle options stay. File paths are Windows-form UTF-8 text.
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
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A header whose value is empty is not sent (and suppresses libcurl's own header of that
    // name); a value of exactly "\n" sends the header with an empty value.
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
    void setDownloadFile(const std::string& path);
    void setRangeStart(std::int64_t start);
    void setRangeLength(std::int64_t length);
    void setMethod(const std::string& method);
    void setUserAgent(const std::string& userAgent);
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
    bool perform();
    void finishRequest();
    void parseResponseHeaders();
    std::string formText() const;
    size_t writeBody(const char* data, size_t size);
    size_t readUpload(char* buffer, size_t size);
    int reportProgress(curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                       curl_off_t uploaded);

    static size_t writeCallback(char* data, size_t size, size_t count, void* userData);
    static size_t readCallback(char* buffer, size_t size, size_t count, void* userData);
    static int progressCallback(void* userData, curl_off_t downloadTotal, curl_off_t downloaded,
                                curl_off_t uploadTotal, curl_off_t uploaded);
    static int socketOptionCallback(void* userData, curl_socket_t socket, curlsocktype purpose);

    std::int32_t sendBufferBase_ = 65536;
    CURL* curl_ = nullptr;
    std::string caBundle_;

    std::string downloadPath_;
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
    std::vector<HttpHeader> responseHeaderList_;
    std::vector<HttpFormField> formFields_;
    std::string responseBody_;
    std::string rawResponseHeaders_;
    curl_slist* headerList_ = nullptr;

    std::int64_t rangeStart_ = -1;
    std::int64_t rangeLength_ = -1;
};
