/*
 * Runs HTTP transfers on one libcurl easy handle per client. The constructor sets the lasting
 * handle options once. Each transfer method then sets the connect timeout, calls prepareRequest to
 * build the header list and reset the read callbacks, calls applyMethod to pick the verb, and sets
 * its body. It finishes with perform, which always ends in finishRequest, clearing per-request
 * state and parsing response headers. A header refused by addHeader makes the next perform fail
 * unsent. The prerequest callback compares each request's origin with the transfer's first one.
 */
#include "CommonPart/http/HttpClient.h"

#include <cstdio>
#include <mutex>

#include <spdlog/spdlog.h>

#include "CommonPart/http/HttpConnectionShare.h"
#include "CommonPart/http/HttpFile.h"
#include "CommonPart/http/HttpOrigin.h"
#include "platform/paths/PathMapping.h"

namespace {

// Redirects (and requests) may only use these schemes, and a chain ends after this many hops.
const char* const kAllowedProtocols = "http,https";
// Passed to CURLOPT_MAXREDIRS: a chain that needs an eleventh redirect ends the transfer with an
// error.
const long kMaxRedirects = 10;

// libcurl's global set-up is not safe to run on several threads at once, and clients are made
// on many threads: run it once per process.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// Whether a text would end or split a header line.
bool breaksHeaderLine(const std::string& text)
{
    // The explicit length 3 puts the NUL into the set. A plain literal would end at that NUL and
    // test only CR and LF.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A property of the libcurl the process runs with: worked out once.
bool usesSystemCertificateStore()
{
    // A libcurl without SSL information also counts as using the system store, so no CA file is
    // set for it.
    static const bool systemStore = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (!info || !(info->features & CURL_VERSION_SSL) || !info->ssl_version)
            return true;
        const std::string backend = info->ssl_version;
        return backend.find("Schannel") != std::string::npos || backend.find("WinSSL") != std::string::npos;
    }();
    return systemStore;
}

} // namespace

HttpClient::HttpClient()
{
    initCurlOnce();
    caBundle_ = caBundlePath();
    curl_ = curl_easy_init();
    setHandleOptions();
}

HttpClient::~HttpClient()
{
    // The progress function is cleared before cleanup so that libcurl cannot call back into a
    // client that is being destroyed.
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_cleanup(curl_);
    curl_slist_free_all(headerList_);
    if (downloadFile_)
        std::fclose(downloadFile_);
    // A download that was still open when the client died never replaces its target: the temporary
    // file is removed.
    if (!downloadTempPath_.empty())
        removeHttpFile(downloadTempPath_);
    if (uploadFile_)
        std::fclose(uploadFile_);
}

void HttpClient::setHandleOptions()
{
    // An empty string starts libcurl's cookie engine without reading a file, so cookies carry
    // across the transfers of this handle.
    curl_easy_setopt(curl_, CURLOPT_COOKIELIST, "");
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &HttpClient::writeCallback);
    // The two contexts share writeCallback; their kind field sends body data to writeBody and
    // header data to rawResponseHeaders_.
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &writeContext_);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &headerContext_);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &HttpClient::progressCallback);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    // The handle keeps this pointer, together with errorBuffer_ and the context addresses, for its
    // whole life; copying is deleted in the header so that the address stays valid.
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, kMaxRedirects);
    // An empty string asks for every encoding this libcurl can decode, and the body is decoded
    // before writeCallback sees it.
    curl_easy_setopt(curl_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl_, CURLOPT_SOCKOPTFUNCTION, &HttpClient::socketOptionCallback);
    curl_easy_setopt(curl_, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(curl_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl_, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(curl_, CURLOPT_TCP_KEEPINTVL, 15L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, kDefaultStallLimit);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, kDefaultStallSeconds);
    curl_easy_setopt(curl_, CURLOPT_PREREQFUNCTION, &HttpClient::prerequestCallback);
    curl_easy_setopt(curl_, CURLOPT_PREREQDATA, this);
    // A CA file is set only for TLS backends other than Schannel or WinSSL, which read the system
    // store. The path is taken from the value caBundlePath gave the constructor.
    if (!usesSystemCertificateStore())
        curl_easy_setopt(curl_, CURLOPT_CAINFO, standin::toLinuxPathUtf8(caBundle_).c_str());
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl_, CURLOPT_AUTOREFERER, 1L);
    curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, 32768L);
    curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L);
}

void HttpClient::addHeader(const std::string& name, const std::string& value)
{
    // The value "\n" is exempt because it is the marker for an empty value, which prepareRequest
    // turns into "Name;".
    if (breaksHeaderLine(name) || name.find(':') != std::string::npos || (value != "\n" && breaksHeaderLine(value))) {
        spdlog::error("Http header refused, it would break the request: {}", name);
        // Only the first refused name is kept; perform reports it and clears it.
        if (refusedHeader_.empty())
            refusedHeader_ = name;
        return;
    }
    requestHeaders_.push_back({name, value});
}

// Caller headers go only to the server the transfer began with.
bool HttpClient::requestOriginAllowed()
{
    char* url = nullptr;
    curl_easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &url);
    // A null URL gives the empty text as its origin.
    const std::string origin = urlOrigin(url != nullptr ? url : "");
    // The first request of a transfer only records its origin; perform clears firstOrigin_ before
    // each transfer.
    if (firstOrigin_.empty()) {
        firstOrigin_ = origin;
        return true;
    }
    // A redirect to another origin passes only when no caller header carries a value, since only
    // such headers could leak there.
    if (origin == firstOrigin_ || !sendsCallerHeaders())
        return true;
    spdlog::error("Http redirect to another host refused, it would carry the request headers: {}", origin);
    return false;
}

bool HttpClient::sendsCallerHeaders() const
{
    for (const HttpHeader& header : requestHeaders_) {
        // The empty Expect entry that prepareRequest adds is not a caller header. An empty value
        // only suppresses a header, so it carries nothing.
        if (!header.value.empty() && header.name != "Expect")
            return true;
    }
    return false;
}

void HttpClient::setUrl(const std::string& url)
{
    url_ = url;
    // url_ holds the text because the handle is given only its c_str() pointer.
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
}

void HttpClient::prepareRequest()
{
    // An empty value suppresses libcurl's own Expect header, so bodies are sent without waiting
    // for a 100 Continue.
    requestHeaders_.push_back({"Expect", ""});
    responseHeaderList_.clear();
    responseBody_.clear();
    rawResponseHeaders_.clear();
    // These calls put back libcurl's defaults, which read from stdin, so a previous upload's
    // callbacks cannot serve this transfer. useUploadCallbacks sets them again when a body is
    // uploaded.
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl_, CURLOPT_SEEKFUNCTION, nullptr);
    curl_easy_setopt(curl_, CURLOPT_READDATA, stdin);
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, userAgent_.c_str());

    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    for (const HttpHeader& header : requestHeaders_) {
        // "Name;" is libcurl's form of a header sent with an empty value; "Name: " with nothing
        // after it tells libcurl not to send that header at all.
        std::string line = header.value == "\n" ? header.name + ";" : header.name + ": " + header.value;
        // If an append fails, the list built so far is kept and that line is skipped.
        if (curl_slist* grown = curl_slist_append(headerList_, line.c_str()))
            headerList_ = grown;
    }
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headerList_);
}

bool HttpClient::applyMethod()
{
    // The verb settings of the last transfer are undone first. A false result means no method was
    // set, and the caller then applies its own default.
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
    if (method_.empty())
        return false;
    if (method_ == "POST")
        curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    else if (method_ == "GET")
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    else if (method_ == "PUT")
        curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    else
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method_.c_str());
    return true;
}

std::string HttpClient::formText() const
{
    std::string text;
    for (const HttpFormField& field : formFields_) {
        if (field.isFile)
            continue;
        // Only text fields are joined, each escaped and followed by '&'. For example, fields a="1"
        // and b="x y" give "a=1&b=x%20y&".
        char* name = curl_easy_escape(curl_, field.name.data(), static_cast<int>(field.name.size()));
        char* value = curl_easy_escape(curl_, field.value.data(), static_cast<int>(field.value.size()));
        text += std::string(name ? name : "") + "=" + (value ? value : "") + "&";
        curl_free(name);
        curl_free(value);
    }
    return text;
}

bool HttpClient::post(const std::string& body, long timeoutMs)
{
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    prepareRequest();
    if (!applyMethod())
        curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    std::string fields = body.empty() ? formText() : body;
    // The handle keeps its own copy, so no later transfer can reach a released buffer.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fields.size()));
    curl_easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, fields.c_str());
    transferKind_ = 1;
    return perform();
}

bool HttpClient::get(const std::string& url, long timeoutMs)
{
    if (!url.empty())
        setUrl(url);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    prepareRequest();
    if (!applyMethod())
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    transferKind_ = 3;
    return perform();
}

bool HttpClient::postMultipart(long timeoutMs)
{
    if (method_.empty())
        method_ = "POST";
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    prepareRequest();
    applyMethod();
    // The form is freed only after perform, because the handle reads it during the transfer.
    curl_mime* form = curl_mime_init(curl_);
    for (const HttpFormField& field : formFields_) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, field.name.c_str());
        if (!field.isFile) {
            curl_mime_data(part, field.value.data(), field.value.size());
            continue;
        }
        curl_mime_filedata(part, standin::toLinuxPathUtf8(field.value).c_str());
        curl_mime_filename(part, field.fileName.c_str());
        if (!field.contentType.empty())
            curl_mime_type(part, field.contentType.c_str());
    }
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, form);
    transferKind_ = 2;
    bool done = perform();
    curl_mime_free(form);
    return done;
}

bool HttpClient::openUploadFile(const std::string& path)
{
    uploadFile_ = openHttpFile(path, "rb");
    if (!uploadFile_)
        return false;
    off_t size = -1;
    // The size comes from seeking to the end. A failed seek or tell closes the file and leaves
    // uploadFile_ null.
    if (fseeko(uploadFile_, 0, SEEK_END) == 0)
        size = ftello(uploadFile_);
    if (size < 0 || fseeko(uploadFile_, 0, SEEK_SET) != 0) {
        std::fclose(uploadFile_);
        uploadFile_ = nullptr;
        return false;
    }
    uploadTotalSize_ = size;
    uploadLength_ = size;
    // A range needs both a positive length and a start of zero or more. Then only rangeLength_
    // bytes are sent, from rangeStart_. For example, start 100 and length 50 send bytes 100 to
    // 149.
    if (rangeLength_ > 0 && rangeStart_ >= 0) {
        uploadLength_ = rangeLength_;
        fseeko(uploadFile_, static_cast<off_t>(rangeStart_), SEEK_SET);
    }
    transferKind_ = 2;
    return true;
}

// The body comes from the read callback; the seek callback lets libcurl read it again from the
// start when it sends the request anew (a kept connection the server had closed).
void HttpClient::useUploadCallbacks()
{
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &HttpClient::readCallback);
    curl_easy_setopt(curl_, CURLOPT_READDATA, this);
    curl_easy_setopt(curl_, CURLOPT_SEEKFUNCTION, &HttpClient::seekCallback);
    curl_easy_setopt(curl_, CURLOPT_SEEKDATA, this);
}

bool HttpClient::postFile(const std::string& path, const std::string& body, long timeoutMs)
{
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    if (path.empty()) {
        uploadBody_ = body;
        uploadReadPos_ = 0;
        uploadTotalSize_ = uploadLength_ = static_cast<std::int64_t>(body.size());
        transferKind_ = 1;
    } else if (!openUploadFile(path)) {
        return false;
    }
    prepareRequest();
    useUploadCallbacks();
    if (!applyMethod())
        curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // A null POSTFIELDS makes libcurl take the body from the read callback. Both size options are
    // set so the length is known whether applyMethod chose POST or PUT.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uploadLength_));
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(uploadLength_));
    return perform();
}

bool HttpClient::putFile(const std::string& path, long timeoutMs)
{
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    if (path.empty()) {
        // Declare what is actually sent: the stored body (empty once a transfer has finished).
        uploadReadPos_ = 0;
        uploadLength_ = static_cast<std::int64_t>(uploadBody_.size());
        transferKind_ = 1;
    } else if (!openUploadFile(path)) {
        return false;
    }
    prepareRequest();
    useUploadCallbacks();
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    // This transfer alone selects HTTP/1.0.
    curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(uploadLength_));
    return perform();
}

bool HttpClient::perform()
{
    errorBuffer_[0] = '\0';
    firstOrigin_.clear();
    // sent_ is false exactly when a refused header stopped the transfer before libcurl was called.
    sent_ = refusedHeader_.empty();
    if (sent_) {
        // The share is scoped to this one call, so the transfer can use the connections kept by
        // this thread's other clients.
        qm::HttpConnectionShare share(curl_);
        lastResult_ = curl_easy_perform(curl_);
    } else {
        lastResult_ = CURLE_BAD_FUNCTION_ARGUMENT;
        std::snprintf(errorBuffer_, sizeof errorBuffer_, "header refused: %s", refusedHeader_.c_str());
        refusedHeader_.clear();
    }
    // finishRequest runs on both paths, so a refused transfer also clears its headers, form fields
    // and upload state.
    finishRequest();
    return lastResult_ == CURLE_OK;
}

// The temporary file of a download replaces the target only after a complete 2xx reply.
void HttpClient::finishDownload()
{
    // A transfer that was otherwise complete becomes a write error when closing the file fails.
    if (downloadFile_ && std::fclose(downloadFile_) != 0 && lastResult_ == CURLE_OK)
        lastResult_ = CURLE_WRITE_ERROR; // the last buffered data did not reach the file
    downloadFile_ = nullptr;
    if (!downloadTempPath_.empty()) {
        const int code = responseCode();
        // The target is replaced only by a complete transfer with a status from 200 to 299. For
        // example, a 404 body is removed and the target is left unchanged.
        if (lastResult_ != CURLE_OK || code < 200 || code > 299)
            removeHttpFile(downloadTempPath_);
        else if (!replaceHttpFile(downloadTempPath_, downloadPath_))
            lastResult_ = CURLE_WRITE_ERROR;
    }
    downloadTempPath_.clear();
    downloadPath_.clear();
}

void HttpClient::finishRequest()
{
    transferKind_ = 0;
    requestHeaders_.clear();
    formFields_.clear();
    finishDownload();
    method_.clear();
    // -1 tells libcurl the upload size is unknown again, so the next transfer does not inherit
    // this one's size.
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    uploadBody_.clear();
    if (uploadFile_)
        std::fclose(uploadFile_);
    uploadFile_ = nullptr;
    rangeStart_ = -1;
    rangeLength_ = -1;
    uploadReadPos_ = 0;
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    // The response headers are parsed last, from rawResponseHeaders_, which the header callback
    // filled during the transfer.
    parseResponseHeaders();
}
