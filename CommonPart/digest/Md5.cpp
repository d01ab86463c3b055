/*
 * Wraps an OpenSSL EVP digest context set up for MD5. The constructor creates and initialises the
 * context and feeds the first bytes; update streams more bytes into it. digest() finishes a copy
 * of the context into the 16-byte buffer and caches that result through finalized_, and
 * hexdigest() formats the buffer. If the context cannot be created or initialised it is dropped,
 * and every later call then skips OpenSSL entirely.
 */
#include "CommonPart/digest/Md5.h"

#include <openssl/evp.h>
#include <spdlog/spdlog.h>

// Lets the unique_ptr release the context through OpenSSL's own free call.
void Md5::ContextDeleter::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Md5::Md5(const std::string& data) : context_(EVP_MD_CTX_new())
{
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1) {
        spdlog::error("MD5 digest is not available");
        // With context_ empty, update() and digest() both skip their OpenSSL calls.
        context_.reset();
    }
    update(data.data(), data.size());
}

Md5::~Md5() = default;

void Md5::update(const char* bytes, std::size_t count)
{
    // Any call clears the cache, so the next digest() computes again.
    finalized_ = false;
    if (context_ && count > 0)
        EVP_DigestUpdate(context_.get(), bytes, count);
}

const unsigned char* Md5::digest()
{
    if (finalized_ || !context_)
        return digest_;
    // Finish a copy, so that bytes fed later continue the same message.
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> final(EVP_MD_CTX_new());
    unsigned int size = 0;
    if (!final || EVP_MD_CTX_copy_ex(final.get(), context_.get()) != 1 ||
        EVP_DigestFinal_ex(final.get(), digest_, &size) != 1 || size != sizeof digest_) {
        spdlog::error("MD5 digest could not be computed");
        return digest_;
    }
    finalized_ = true;
    return digest_;
}

std::string Md5::hexdigest()
{
    static const char kDigits[] = "0123456789abcdef";
    const unsigned char* bytes = digest();
    std::string text;
    text.reserve(2 * sizeof digest_);
    for (std::size_t i = 0; i < sizeof digest_; ++i) {
        // Example: byte 0xA7 gives kDigits[10] = 'a' from the high half and '7' from the low half.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}
