#include "CommonPart/http/HttpConnectionShare.h"

#include <array>
#include <mutex>

#include <spdlog/spdlog.h>

namespace qm {
namespace {

// One share per thread; it closes the thread's kept connections when the thread ends. A
// handle is attached only while it transfers, so none is attached by then.
class ThreadShare {
public:
    ThreadShare() : share_(curl_share_init())
    {
        if (!share_) {
            spdlog::error("Http connection share could not be made, every request connects anew");
            return;
        }
        // The lock functions go in before anything is shared.
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ThreadShare::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ThreadShare::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        for (curl_lock_data kind : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
            curl_share_setopt(share_, CURLSHOPT_SHARE, kind);
    }

    ~ThreadShare()
    {
        if (share_)
            curl_share_cleanup(share_);
    }

    ThreadShare(const ThreadShare&) = delete;
    ThreadShare& operator=(const ThreadShare&) = delete;

    CURLSH* share() const { return share_; }

private:
    std::mutex& mutexOf(curl_lock_data kind) { return mutexes_[static_cast<size_t>(kind) % mutexes_.size()]; }

    static void lock(CURL*, curl_lock_data kind, curl_lock_access, void* self)
    {
        static_cast<ThreadShare*>(self)->mutexOf(kind).lock();
    }

    static void unlock(CURL*, curl_lock_data kind, void* self)
    {
        static_cast<ThreadShare*>(self)->mutexOf(kind).unlock();
    }

    CURLSH* share_;
    // One lock per kind of data (libcurl may hold two kinds at once).
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

CURLSH* threadShare()
{
    thread_local ThreadShare share;
    return share.share();
}

} // namespace

HttpConnectionShare::HttpConnectionShare(CURL* handle) : handle_(handle)
{
    curl_easy_setopt(handle_, CURLOPT_SHARE, threadShare());
}

HttpConnectionShare::~HttpConnectionShare()
{
    curl_easy_setopt(handle_, CURLOPT_SHARE, nullptr);
}

} // namespace qm
