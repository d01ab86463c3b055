/*
 * Rebuilds the signature a client would send and compares it with the sent key. signatureValid
 * splits the key at its first two dashes into time and random parts, requires both to be decimal,
 * and builds the expected text with expectedSignature. It then compares the two in constant time.
 */
#include "tools/localcloud/cloud/Signature.h"

#include <openssl/crypto.h>

#include "tools/localcloud/cloud/Md5Hex.h"

namespace qm::localcloud {
namespace {

// Accepts 1 to 20 ASCII digits: "0123" passes, while "" and "12a" fail. Only the length is
// bounded, not the numeric value.
bool decimal(const std::string& text)
{
    return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string expectedSignature(const std::string& time, const std::string& random, const std::string& signedPath,
                              const std::string& platform, const std::string& version, const std::string& salt)
{
    const std::string input = time + "|" + random + "|" + signedPath + "|" + platform + "|" + version + "|" + salt;
    return time + "-" + random + "-" + md5Hex(input);
}

bool signatureValid(const std::string& authKey, const std::string& signedPath, const std::string& platform,
                    const std::string& version, const std::string& salt)
{
    const size_t first = authKey.find('-');
    // Only the first two dashes split the key; everything after the second one, further dashes
    // included, is the digest part and is compared whole at the end.
    const size_t second = first == std::string::npos ? std::string::npos : authKey.find('-', first + 1);
    if (salt.empty() || second == std::string::npos)
        return false;
    const std::string time = authKey.substr(0, first);
    const std::string random = authKey.substr(first + 1, second - first - 1);
    if (!decimal(time) || !decimal(random))
        return false;
    const std::string expected = expectedSignature(time, random, signedPath, platform, version, salt);
    // The size check must come first, because CRYPTO_memcmp reads expected.size() bytes from both
    // texts; its running time does not depend on where they differ.
    return expected.size() == authKey.size() && CRYPTO_memcmp(expected.data(), authKey.data(), expected.size()) == 0;
}

} // namespace qm::localcloud
