// Base64 of RFC 4648 with two alphabets: the standard one (pad "=") and a URL one (pad "."),
// optional line breaks on output (PEM: every 64 characters, MIME: every 76), and a lenient
// decoder that accepts both alphabets, missing pads and pads inside the text.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// Text of the bytes; the URL alphabet when `url` is set.
std::string encodeBase64(std::string_view bytes, bool url = false);
// Standard alphabet with a line feed after every 64 characters (none at the end).
std::string encodeBase64Pem(std::string_view bytes);
// Standard alphabet with a line feed after every 76 characters (none at the end).
std::string encodeBase64Mime(std::string_view bytes);

// The bytes of the text; with `removeLineFeeds` every line feed is dropped first. An invalid
// character throws std::runtime_error("Input is not valid base64-encoded data."); a last group
// of one character throws std::out_of_range. Callers that decode outside input catch both
// (std::exception).
std::string decodeBase64(std::string_view text, bool removeLineFeeds = false);

} // namespace qm
