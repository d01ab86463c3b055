/*
 * Decides from a key's name alone whether its value is a secret, so that log lines can replace
 * such values with "***". A name counts as secret when its lower-cased text contains one of three
 * words, when it exactly equals the name of one of two listed secret settings, or when its last
 * word is "key".
 */
#include "CommonPart/database/SecretMask.h"

#include <algorithm>
#include <cctype>

#include "CommonPart/constants/SharedConstants.h"

namespace qm::db {
namespace {

std::string lowerCase(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool isSeparator(char c)
{
    return c == '-' || c == '_' || c == '.' || c == ' ';
}

// "key" as the name's last word: the whole name, after a separator ("auth-key", "API_KEY"),
// or a capitalised "Key" after a lower-case letter or a digit ("downloadKey").
bool endsWithKeyWord(const std::string& name)
{
    const std::size_t size = name.size();
    // Cases: "KEY" is secret by its length alone, "API_KEY" by the separator, and "apiKey" or
    // "v2Key" by the capital after a lower-case letter or digit. "hotkey" fails both tests, as
    // does "APIKEY", whose ending is not written "Key".
    if (size < 3 || lowerCase(name.substr(size - 3)) != "key")
        return false;
    if (size == 3)
        return true;
    const char before = name[size - 4];
    if (isSeparator(before))
        return true;
    const bool capital = name.compare(size - 3, 3, "Key") == 0;
    return capital && (std::islower(static_cast<unsigned char>(before)) || std::isdigit(static_cast<unsigned char>(before)));
}

} // namespace

bool isSecretKey(const std::string& key)
{
    const std::string lower = lowerCase(key);
    // These are plain substring tests on the lower-cased name, so "passwordHint" and "AccessToken"
    // are secret too.
    for (const char* word : {"token", "password", "secret"}) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    for (const qm::SecretSetting* setting : {&kDownloadKey, &kSignatureSalt}) {
        // Setting names are compared exactly, in their own letter case.
        if (key == setting->name())
            return true;
    }
    return endsWithKeyWord(key);
}

std::string loggableValue(const std::string& key, const std::string& value)
{
    return isSecretKey(key) ? std::string("***") : value;
}

} // namespace qm::db
