// The check of a request signature: "T-R-D" where D is the MD5 (lowercase hexadecimal) of
// "T|R|signed path|platform|version|salt". T and R are decimal; the service takes them as sent.
#pragma once

#include <string>

namespace qm::localcloud {

// The signature a client with these values would send.
std::string expectedSignature(const std::string& time, const std::string& random, const std::string& signedPath,
                              const std::string& platform, const std::string& version, const std::string& salt);

// True when the text is such a signature; false for any malformed text or an empty salt.
bool signatureValid(const std::string& authKey, const std::string& signedPath, const std::string& platform,
                    const std::string& version, const std::string& salt);

} // namespace qm::localcloud
