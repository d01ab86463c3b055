#include "CommonPart/http/HttpClient.h"

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"

// The configured folder with "cacert.pem" appended as is: the stored value ends with a
// backslash.
std::string HttpClient::caBundlePath()
{
    return getConfigValue(kCppPathKey.c_str()) + "cacert.pem";
}
