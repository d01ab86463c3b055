// The MD5 message digest (RFC 1321) of a byte string, as 16 bytes or 32 lowercase hex digits.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

class Md5 {
public:
    // Consumes every byte of `data`.
    explicit Md5(const std::string& data);
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // Feeds more bytes; the digest then covers them too.
    void update(const char* bytes, std::size_t count);

    // The 16 digest bytes of everything fed so far, valid while the object lives. Computed
    // once; later calls without new data return the same bytes.
    const unsigned char* digest();

    // The digest as 32 lowercase hexadecimal digits.
    std::string hexdigest();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };

    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
    unsigned char digest_[16] = {};
    bool finalized_ = false;
};
