#include "CommonPart/database/SecretMask.h"

#include <algorithm>
#include <cctype>

namespace qm::db {

bool isSecretKey(const std::string& key)
{
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"token", "password", "secret", "key"}) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}

std::string loggableValue(const std::string& key, const std::string& value)
{
    return isSecretKey(key) ? std::string("***") : value;
}

} // namespace qm::db
