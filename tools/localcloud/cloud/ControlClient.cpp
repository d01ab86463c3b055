// The client side of the control interface, for the localcloud sub-commands and qmclient.
#include <fstream>
#include <memory>

#include <curl/curl.h>

#include "CommonPart/text/BoundedJson.h"
#include "tools/localcloud/cloud/ControlApi.h"

namespace qm::localcloud {
namespace {

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA and returns the
// full byte count, because returning less makes curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

} // namespace

// The file is parsed without exceptions. A missing file, invalid JSON, or a controlUrl that is
// absent, not a string or empty all give the same message and an empty result.
std::string controlUrlOf(const std::string& dataFolder, std::string& error)
{
    std::ifstream in(dataFolder + "/service.json");
    const nlohmann::json service = nlohmann::json::parse(in, nullptr, false);
    if (!service.is_object() || !service.contains("controlUrl") || !service["controlUrl"].is_string()
        || service["controlUrl"].get<std::string>().empty()) {
        error = "no local cloud runs with the data folder " + dataFolder;
        return {};
    }
    return service["controlUrl"].get<std::string>();
}

std::optional<nlohmann::json> controlRequest(const std::string& controlUrl, const std::string& method,
                                             const std::string& path, const nlohmann::json& body, std::string& error)
{
    CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
    HeaderPtr headers(curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
    if (!curl || !headers) {
        error = "no HTTP client";
        return std::nullopt;
    }
    const std::string url = controlUrl + path;
    const std::string text = body.dump();
    std::string reply;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Only plain http is allowed. Connecting may take 5 s and the whole request up to 10 minutes.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 600000L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    if (method == "POST")
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, text.c_str());
    const CURLcode result = curl_easy_perform(curl.get());
    if (result != CURLE_OK) {
        error = "the local cloud at " + controlUrl + " cannot be reached: " + curl_easy_strerror(result);
        return std::nullopt;
    }
    nlohmann::json parsed = qm::parseJsonOrDiscarded(reply);
    // The HTTP status is not checked; only a JSON object with "ok" true counts as success.
    // Otherwise error takes the reply's "error" text, or the raw reply when the reply is not an
    // object or has no "error".
    if (!parsed.is_object() || !parsed.value("ok", false)) {
        error = parsed.is_object() ? parsed.value("error", reply) : reply;
        return std::nullopt;
    }
    return parsed;
}

} // namespace qm::localcloud
