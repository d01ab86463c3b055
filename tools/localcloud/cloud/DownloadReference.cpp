/*
 * Builds a file's plain origin address, parses file ids, and encrypts the address into the
 * reference that the download redirect carries. The reference is a random IV followed by
 * AES-192-CBC ciphertext, written as base64url. The location endpoint compares the Referer with
 * originAddress, so both sides must build the address the same way.
 */
#include "tools/localcloud/cloud/DownloadReference.h"

#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qm::localcloud {
namespace {

constexpr int kIvBytes = 16;
constexpr size_t kKeyBytes = 24;

std::string base64Url(const std::vector<unsigned char>& bytes)
{
    // EVP_EncodeBlock writes 4 characters for each 3 bytes, rounded up, plus a terminating NUL,
    // hence the +1. For example, 64 bytes need 88 characters plus 1.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    // Dropping the padding and swapping '+' and '/' for '-' and '_' makes the text fit in a query
    // parameter.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

} // namespace

bool parseFileId(const std::string& text, std::int64_t& id)
{
    // The limit of 18 digits keeps the value within int64, so stoll cannot throw.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    id = std::stoll(text);
    return true;
}

std::string originAddress(const std::string& baseUrl, const std::string& user, std::int64_t fileId)
{
    return baseUrl + "/origin/" + user + "/" + std::to_string(fileId);
}

std::string encryptReference(const std::string& plain, const std::string& key)
{
    if (key.size() != kKeyBytes)
        return {};
    // Room for the IV, the plain text and at most one block of PKCS#7 padding.
    std::vector<unsigned char> out(kIvBytes + plain.size() + kIvBytes);
    // The first 16 bytes are the IV, passed to the cipher below and kept at the front of the
    // output.
    if (RAND_bytes(out.data(), kIvBytes) != 1)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    const bool ok =
        context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_192_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           out.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), out.data() + kIvBytes, &written,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out.data() + kIvBytes + written, &last) == 1;
    if (!ok)
        return {};
    // Trims the buffer to the IV plus the actual ciphertext. For example, a 40-byte address pads
    // to 48 bytes, giving 64 bytes in all.
    out.resize(static_cast<size_t>(kIvBytes + written + last));
    return base64Url(out);
}

} // namespace qm::localcloud
