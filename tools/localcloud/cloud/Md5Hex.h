// MD5 of a text as 32 lowercase hexadecimal characters (the service's own, through OpenSSL).
#pragma once

#include <cstddef>
#include <string>

namespace qm::localcloud {

std::string md5Hex(const std::string& text);
// Bytes as lowercase hexadecimal text.
std::string hexText(const unsigned char* bytes, size_t size);

} // namespace qm::localcloud
