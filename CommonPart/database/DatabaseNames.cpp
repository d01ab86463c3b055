/*
 * Recognises sandbox table names, a known prefix followed by exactly 32 lowercase hex digits. It
 * also maps Windows paths to the form SQLite opens, and escapes text for double-quoted identifiers
 * and LIKE patterns.
 */
#include "CommonPart/database/DatabaseNames.h"

#include "platform/paths/PathMapping.h"

namespace qm::db {

namespace {

bool hasDigestAfter(const std::string& name, const std::string& prefix)
{
    // Length is checked first, so a tail of any other length is rejected. Uppercase hex is
    // rejected too; a 6-character prefix needs a name of exactly 38 characters.
    if (name.size() != prefix.size() + 32 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

bool isSandboxConfigTableName(const std::string& name)
{
    return hasDigestAfter(name, kSandboxConfigPrefix);
}

bool isSandboxObjectTableName(const std::string& name)
{
    return hasDigestAfter(name, kSandboxObjectPrefix);
}

bool isSandboxTableName(const std::string& name)
{
    return isSandboxConfigTableName(name) || isSandboxObjectTableName(name);
}

std::string sqliteFilePath(const std::string& windowsPath)
{
    std::string linuxPath;
    if (!windowsPath.empty())
        linuxPath = standin::toLinuxPathUtf8(windowsPath);
    // An empty or unmappable path yields a path below /dev/null, which no open can create, so a
    // failed mapping never makes a database elsewhere.
    return linuxPath.empty() ? std::string("/dev/null/unmapped-database-path") : linuxPath;
}

std::string quoteIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        // Each embedded double quote is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string belowFolderPattern(const std::string& folderPath)
{
    std::string pattern;
    for (const char c : folderPath) {
        // Escapes with '!', so the LIKE using this pattern must declare ESCAPE '!'. Example:
        // C:\a_b gives C:\a!_b\%, which matches paths below that folder but not the folder itself.
        if (c == '!' || c == '%' || c == '_')
            pattern += '!';
        pattern += c;
    }
    return pattern + "\\%";
}

} // namespace qm::db
