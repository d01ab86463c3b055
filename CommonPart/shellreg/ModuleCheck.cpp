/*
 * Builds a module check that hashes a file with OpenSSL's SHA-256 and accepts it only when the
 * lower-case hexadecimal digest is in the allowed set. The allowed digests are lower-cased once,
 * when the check is made, so entries in either case match. A file that cannot be opened or hashed
 * yields an empty digest, which is never accepted.
 */
#include "CommonPart/shellreg/ShellExtensionInstaller.h"

#include <cctype>
#include <fstream>
#include <memory>

#include <openssl/evp.h>

#include "platform/paths/PathMapping.h"

namespace {

std::string lowerHex(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file's SHA-256 digest in lower-case hexadecimal; empty when it cannot be read.
std::string sha256Of(const std::wstring& path)
{
    std::ifstream file(standin::toLinuxPath(path), std::ios::binary);
    if (!file)
        return {};
    // The unique_ptr frees the digest context on every early return.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    char chunk[65536];
    // The gcount test hashes the last partial chunk, which read reports as a failure at end of
    // file. For example, a 70000-byte file is hashed as 65536 bytes, then 4464.
    while (file.read(chunk, sizeof(chunk)) || file.gcount() > 0)
        if (EVP_DigestUpdate(context.get(), chunk, static_cast<size_t>(file.gcount())) != 1)
            return {};
    // bad() separates a real read error from the normal end-of-file stop.
    if (file.bad())
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    static const char* const kDigits = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0xF];
    }
    return text;
}

} // namespace

ModuleCheck sha256ModuleCheck(std::set<std::string> allowedDigests)
{
    std::set<std::string> allowed;
    for (const auto& digest : allowedDigests)
        allowed.insert(lowerHex(digest));
    return [allowed](const std::wstring& path) {
        const std::string digest = sha256Of(path);
        return !digest.empty() && allowed.count(digest) > 0;
    };
}
