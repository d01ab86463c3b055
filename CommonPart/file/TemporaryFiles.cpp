#include "CommonPart/file/FileUtil.h"

#include <set>
#include <string_view>

namespace {

// Built on first use (thread-safe static initialisation) and shared by every caller.
const std::set<std::string>& temporaryExtensions()
{
    static const std::set<std::string> extensions{"tmp", "temp", "~tmp", "~temp", "crdownload", "ds_store"};
    return extensions;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Office's owner files ("~$name"), names ending in ".tmp" and ".exb.es$"; plain text tests,
// whose cost does not depend on what the name holds.
bool hasTemporaryName(const std::string& lowerName)
{
    return startsWith(lowerName, "~$") || endsWith(lowerName, ".tmp") || endsWith(lowerName, ".exb.es$");
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

bool isTemporaryFile(const std::string& path)
{
    try {
        const std::string windowsPath = toBackslashes(path);
        std::string extension = getExtension(windowsPath);
        if (!extension.empty() && extension[0] == '.')
            extension.erase(0, 1);
        if (temporaryExtensions().count(lowerAscii(extension)) != 0)
            return true;
        return hasTemporaryName(lowerAscii(getFileName(windowsPath))) && !isDirectory(windowsPath);
    } catch (const std::exception&) {
        return false;
    }
}
