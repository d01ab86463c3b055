#include "CommonPart/file/FileUtil.h"

#include <regex>
#include <set>
#include <vector>

namespace {

struct TemporaryNames {
    std::set<std::string> extensions{"tmp", "temp", "~tmp", "~temp", "crdownload", "ds_store"};
    std::vector<std::regex> patterns{
        std::regex(R"(^~\$.*)", std::regex::ECMAScript),
        std::regex(R"(.*\.tmp$)", std::regex::ECMAScript),
        std::regex(R"(.*\.exb\.es\$)", std::regex::ECMAScript),
    };
};

// Built on first use (thread-safe static initialisation) and shared by every caller.
const TemporaryNames& temporaryNames()
{
    static const TemporaryNames names;
    return names;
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
        const TemporaryNames& names = temporaryNames();
        if (names.extensions.count(lowerAscii(extension)) != 0)
            return true;
        if (isDirectory(windowsPath))
            return false;
        const std::string name = lowerAscii(getFileName(windowsPath));
        for (const auto& pattern : names.patterns)
            if (std::regex_match(name, pattern))
                return true;
        return false;
    } catch (const std::exception&) {
        return false;
    }
}
