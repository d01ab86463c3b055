/*
 * md5Hex digests the whole text through OpenSSL's EVP interface and passes the bytes to hexText,
 * which writes each byte as two lowercase digits, the high half first. A failed digest gives an
 * empty string.
 */
#include "tools/localcloud/cloud/Md5Hex.h"

#include <openssl/evp.h>

namespace qm::localcloud {

std::string md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
        return {};
    return hexText(digest, size);
}

std::string hexText(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

} // namespace qm::localcloud
