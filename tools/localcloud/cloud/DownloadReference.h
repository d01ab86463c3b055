// The encrypted reference the download redirect puts into its location: the file's plain
// address, which the location GET expects back as its Referer.
#pragma once

#include <cstdint>
#include <string>

namespace qm::localcloud {

// A file id as the download requests carry it: decimal digits only, in range.
bool parseFileId(const std::string& text, std::int64_t& id);

std::string originAddress(const std::string& baseUrl, const std::string& user, std::int64_t fileId);
// base64url without padding of (IV of 16 random bytes, AES-192-CBC with PKCS#7 padding of the
// plain text); empty when the key is not 24 bytes or the cipher fails.
std::string encryptReference(const std::string& plain, const std::string& key);

} // namespace qm::localcloud
