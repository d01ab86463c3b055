/*
 * Parses the raw bytes of the version section into translations and named strings.
 * parseVersionSection walks the section as a run of null-terminated texts with nextText: the magic
 * comes first, then name/value pairs until an empty name. The value of a Translation pair is split
 * on whitespace, and each item is parsed by parseTranslationKey. Every other pair is kept as a
 * string, in section order.
 */
#include "platform/version/VersionData.h"

#include <cstring>
#include <sstream>

namespace standin {

namespace {

constexpr const char* kMagic = "QMVERSIONINFO1";

// The null-terminated text at `position`, which moves past its null; false when no null follows.
bool nextText(const std::string& section, std::size_t& position, std::string& text)
{
    const std::size_t end = section.find('\0', position);
    if (end == std::string::npos)
        return false;
    text = section.substr(position, end - position);
    position = end + 1;
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the four characters from start, which the caller's length check guarantees exist; "04b0"
// gives 0x04b0, and any non-hex character fails.
bool parseHexWord(const std::string& text, std::size_t start, WORD& value)
{
    value = 0;
    for (std::size_t i = start; i < start + 4; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return false;
        value = static_cast<WORD>(value << 4 | digit);
    }
    return true;
}

bool parseTranslations(const std::string& text, std::vector<VersionTranslation>& translations)
{
    std::istringstream items(text);
    std::string item;
    while (items >> item) {
        VersionTranslation translation{};
        if (!parseTranslationKey(item, translation))
            return false;
        translations.push_back(translation);
    }
    return true;
}

} // namespace

bool parseVersionSection(const std::string& section, VersionData& data)
{
    // data is reset first, so it never keeps contents from a previous call; on failure it may
    // still hold what this call parsed so far.
    data = VersionData{};
    std::size_t position = 0;
    std::string magic;
    if (!nextText(section, position, magic) || magic != kMagic)
        return false;
    for (;;) {
        std::string name;
        std::string value;
        if (!nextText(section, position, name))
            return false;
        // An empty name ends the data and any bytes after it are ignored; a section that runs out
        // before that name fails.
        if (name.empty())
            return true;
        if (!nextText(section, position, value))
            return false;
        // Several Translation pairs all append to the same list, and one bad item fails the whole
        // section.
        if (name == "Translation") {
            if (!parseTranslations(value, data.translations))
                return false;
        } else {
            data.strings.emplace_back(std::move(name), std::move(value));
        }
    }
}

bool parseTranslationKey(const std::string& text, VersionTranslation& translation)
{
    return text.size() == 8 && parseHexWord(text, 0, translation.language) &&
           parseHexWord(text, 4, translation.codePage);
}

} // namespace standin
