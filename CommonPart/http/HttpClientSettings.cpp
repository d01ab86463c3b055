// Settings that stay on the client, per-request values stored for the next transfer, and
// what a finished transfer left to read.
#include "CommonPart/http/HttpClient.h"

#include <cctype>

#include "CommonPart/text/TextConversion.h"

namespace {

bool sameNameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

void HttpClient::addFormField(const std::string& name, const std::string& value)
{
    formFields_.push_back({false, name, value, {}, {}});
}

void HttpClient::addFormFile(const std::string& name, const std::string& path, const std::string& fileName,
                             const std::string& contentType)
{
    formFields_.push_back({true, name, path, fileName, contentType});
}

void HttpClient::setDownloadFile(const std::string& path)
{
    downloadPath_ = path;
}

void HttpClient::setRangeStart(std::int64_t start)
{
    rangeStart_ = start;
}

void HttpClient::setRangeLength(std::int64_t length)
{
    rangeLength_ = length;
}

void HttpClient::setMethod(const std::string& method)
{
    method_ = method;
}

void HttpClient::setUserAgent(const std::string& userAgent)
{
    userAgent_ = userAgent;
}

void HttpClient::setConnectTimeout(long timeoutMs)
{
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, timeoutMs);
}

void HttpClient::setProxy(const std::string& host, long port, long type)
{
    curl_easy_setopt(curl_, CURLOPT_PROXY, host.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROXYPORT, port);
    curl_easy_setopt(curl_, CURLOPT_PROXYTYPE, type);
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "");
}

void HttpClient::setCredentials(const std::string& user, const std::string& password)
{
    // Handed over as they are: libcurl does not decode them, so escaping would change them.
    if (user.empty() && password.empty()) {
        curl_easy_setopt(curl_, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(curl_, CURLOPT_PASSWORD, nullptr);
        curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, 0L);
        return;
    }
    curl_easy_setopt(curl_, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
}

void HttpClient::setReferer(const std::string& referer)
{
    curl_easy_setopt(curl_, CURLOPT_REFERER, referer.c_str());
}

void HttpClient::setStringOption(CURLoption option, const std::string& value)
{
    curl_easy_setopt(curl_, option, value.c_str());
}

void HttpClient::setLongOption(CURLoption option, long value)
{
    curl_easy_setopt(curl_, option, value);
}

void HttpClient::setProgressCallback(HttpProgressCallback callback, void* userData)
{
    progressHook_ = callback;
    progressUserData_ = userData;
}

const std::string& HttpClient::responseBody() const
{
    return responseBody_;
}

int HttpClient::responseCode()
{
    if (!sent_)
        return 0;
    long code = -1;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
    return static_cast<int>(code);
}

std::string HttpClient::errorMessage() const
{
    return errorBuffer_;
}

const std::string& HttpClient::responseHeaders() const
{
    return rawResponseHeaders_;
}

std::string HttpClient::responseHeader(const std::string& name) const
{
    for (const HttpHeader& header : responseHeaderList_) {
        if (sameNameIgnoringCase(header.name, name))
            return header.value;
    }
    return {};
}

size_t HttpClient::responseHeaderCount() const
{
    return responseHeaderList_.size();
}

std::string HttpClient::responseHeaderAt(size_t index, std::string& name) const
{
    if (index >= responseHeaderList_.size()) {
        name.clear();
        return {};
    }
    name = responseHeaderList_[index].name;
    return responseHeaderList_[index].value;
}

CURLcode HttpClient::lastResult() const
{
    return lastResult_;
}

std::string HttpClient::lastResultText() const
{
    return curl_easy_strerror(lastResult_);
}

// Every non-empty line with a ':' gives one header: the name before the first run of ':'
// and the value after it, both trimmed. Lines of every response of a redirect chain count.
void HttpClient::parseResponseHeaders()
{
    size_t start = 0;
    while (start < rawResponseHeaders_.size()) {
        size_t end = rawResponseHeaders_.find('\n', start);
        if (end == std::string::npos)
            end = rawResponseHeaders_.size();
        std::string line = rawResponseHeaders_.substr(start, end - start);
        start = end + 1;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t valueStart = line.find_first_not_of(':', colon);
        std::string value = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
        responseHeaderList_.push_back({trim(line.substr(0, colon)), trim(value)});
    }
}
