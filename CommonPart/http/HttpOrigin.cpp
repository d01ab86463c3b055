#include "CommonPart/http/HttpOrigin.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string urlPart(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none. A part that cannot be
    // read becomes empty.
    if (curl_url_get(url, part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return std::string();
    std::string value = text;
    curl_free(text);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return value;
}

} // namespace

std::string urlOrigin(const std::string& url)
{
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    // Text that libcurl cannot parse as a URL gives an empty origin.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::string();
    return urlPart(parsed.get(), CURLUPART_SCHEME) + "://" + urlPart(parsed.get(), CURLUPART_HOST) + ":"
        + urlPart(parsed.get(), CURLUPART_PORT);
}
