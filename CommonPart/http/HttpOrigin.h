// The origin of a URL: what decides whether a request goes to the same server as another.
#pragma once

#include <string>

// "scheme://host:port" in lower case, with the scheme's default port filled in; empty when the
// text is not a URL.
std::string urlOrigin(const std::string& url);
