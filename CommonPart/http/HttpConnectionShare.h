// The connections, TLS sessions and resolved names that the HTTP clients of one thread keep
// between their transfers, so that a request to a server already reached reuses its open
// connection instead of connecting and shaking hands again. libcurl does not support one
// connection cache used by concurrent threads, so each thread has its own; a client takes
// the share of the thread it runs a transfer on, for that transfer only.
#pragma once

#include <curl/curl.h>

namespace qm {

// Attaches the calling thread's share to the handle for the life of the object.
class HttpConnectionShare {
public:
    explicit HttpConnectionShare(CURL* handle);
    ~HttpConnectionShare();
    HttpConnectionShare(const HttpConnectionShare&) = delete;
    HttpConnectionShare& operator=(const HttpConnectionShare&) = delete;

private:
    CURL* handle_;
};

} // namespace qm
