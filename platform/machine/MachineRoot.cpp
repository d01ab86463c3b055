/*
 * Finds the folder that holds the emulated machine's state, makes it when needed, and reads and
 * writes JSON documents inside it. The configured root is read from the environment on every call.
 * machineRoot and adoptExistingMachineRoot share one mutex-guarded record of the last root found
 * or made, so the stat and mkdir run only when the configured root changes. Machine facts layer
 * the stored "machine.json" over defaults that are computed once from the host name and the user's
 * account. Writes go to a per-process temporary file that is then renamed over the target.
 */
#include "platform/machine/MachineRoot.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

namespace standin {
namespace {

// One field of this user's account record, read with the reentrant call (several threads ask).
std::string accountField(char* passwd::*field, const std::string& fallback)
{
    // getpwuid_r puts the record's strings into the caller's buffer, so the buffer must outlive
    // the read of the field; a failed call or a missing record gives the fallback.
    passwd entry {};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return fallback;
    // A record whose field is null also gives the fallback.
    return found->*field != nullptr ? std::string(found->*field) : fallback;
}

// XDG_DATA_HOME counts only when it starts with '/', so a relative value is skipped. Then HOME,
// then the account's home folder, then "/tmp". Example: no XDG and HOME=/home/a gives
// "/home/a/.local/share/qm-machine".
std::string defaultRoot()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
        return std::string(xdg) + "/qm-machine";
    const char* home = std::getenv("HOME");
    const std::string folder = home != nullptr && *home != '\0' ? std::string(home) : accountField(&passwd::pw_dir, "/tmp");
    return folder + "/.local/share/qm-machine";
}

std::string hostComputerName()
{
    char name[256] = {};
    // Passing size - 1 keeps the last byte zero, so a cut name still ends in a null.
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return "LOCALHOST";
    // The first label, cut to 15 characters, with ASCII letters raised: "myhost.lan" becomes
    // "MYHOST".
    std::string result(name);
    if (auto dot = result.find('.'); dot != std::string::npos)
        result.resize(dot);
    if (result.size() > 15)
        result.resize(15);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::string hostUserName()
{
    return accountField(&passwd::pw_name, "user");
}

// The host's facts do not change while the process runs: they are read once.
const nlohmann::json& defaultFacts()
{
    // A function-local static is built on the first call, once, even when threads race.
    static const nlohmann::json facts = {
        {"windowsVersion", {{"major", 10}, {"minor", 0}, {"build", 19045}}},
        {"computerName", hostComputerName()},
        {"userName", hostUserName()},
    };
    return facts;
}

} // namespace

namespace {

// Makes each folder of the path whose end lies at or after `from`; true when the path is a
// folder afterwards.
bool makeFoldersFrom(const std::string& path, size_t from, unsigned mode)
{
    // The loop runs to path.size() inclusive, so the last segment is made too; mkdir errors (such
    // as an existing folder) are ignored and the closing stat alone decides. Example: "/a/b" from
    // 1 tries "/a" at pos 2, then "/a/b" at pos 4.
    for (size_t pos = from; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/')
            ::mkdir(path.substr(0, pos).c_str(), mode);
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool makeLinuxFolders(const std::string& path, unsigned mode)
{
    // Starting at 1 skips the leading '/', which would otherwise ask mkdir for an empty path.
    return makeFoldersFrom(path, 1, mode);
}

namespace {

// The machine root as configured, made or not.
std::string configuredRoot()
{
    const char* configured = std::getenv(kMachineRootVariable);
    std::string root = configured != nullptr && *configured != '\0' ? configured : defaultRoot();
    // Trailing slashes go, but a lone "/" stays: "/x/y//" becomes "/x/y".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace

bool makeMachineFolders(std::string_view relative, unsigned mode)
{
    const std::string root = configuredRoot();
    // Starting past the root's length means the first mkdir is at the end of the first relative
    // segment. Example: root "/r", relative "a/b" tries "/r/a" and then "/r/a/b", and both fail
    // when "/r" is missing.
    return makeFoldersFrom(root + "/" + std::string(relative), root.size() + 1, mode);
}

namespace {

// The root last found or made: the folder is looked for once per root, since the registry and
// the drive table ask for it on every call.
struct KnownRoot {
    std::mutex mutex;
    std::string root;
};

KnownRoot& knownRoot()
{
    // Allocated and never destroyed, so calls made while other statics are torn down still find a
    // live mutex.
    static KnownRoot* const known = new KnownRoot();
    return *known;
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string machineRoot()
{
    const std::string root = configuredRoot();
    KnownRoot& known = knownRoot();
    std::lock_guard<std::mutex> lock(known.mutex);
    // Same root as last time: no stat.
    if (root == known.root)
        return root;
    // The root is recorded only when it is a folder afterwards, so a failed make is tried again on
    // the next call; the path is returned either way.
    if (isFolder(root) || makeLinuxFolders(root, 0700))
        known.root = root;
    return root;
}

bool adoptExistingMachineRoot()
{
    const std::string root = configuredRoot();
    KnownRoot& known = knownRoot();
    std::lock_guard<std::mutex> lock(known.mutex);
    // Makes nothing; a missing root leaves the record as it was.
    if (!isFolder(root))
        return false;
    known.root = root;
    return true;
}

std::string machineFile(std::string_view relative)
{
    return machineRoot() + "/" + std::string(relative);
}

namespace {

// The parser's text of the error without its exception tag: "parse error at line 3, column 1:
// syntax error while parsing object key - ...".
std::string parseErrorText(const nlohmann::json::exception& error)
{
    const std::string text = error.what();
    // The library's what() begins with a bracketed tag ending in "] "; text without one is kept
    // whole.
    const size_t tagEnd = text.find("] ");
    return tagEnd == std::string::npos ? text : text.substr(tagEnd + 2);
}

} // namespace

nlohmann::json readMachineJson(std::string_view relative, std::string* parseError)
{
    if (parseError != nullptr)
        parseError->clear();
    const std::string path = machineFile(relative);
    std::ifstream in(path);
    // A missing or unreadable file reads as empty and leaves parseError cleared.
    if (!in)
        return nlohmann::json::object();
    try {
        nlohmann::json document = nlohmann::json::parse(in);
        // Valid JSON that is not an object, such as an array, also reads as an empty object, with
        // no error.
        return document.is_object() ? document : nlohmann::json::object();
    } catch (const nlohmann::json::parse_error& error) {
        const std::string text = parseErrorText(error);
        spdlog::error("{} does not parse, it reads as empty: {} (byte {})", path, text, error.byte);
        if (parseError != nullptr)
            *parseError = text;
    } catch (const nlohmann::json::exception& error) { // a number out of range
        const std::string text = parseErrorText(error);
        spdlog::error("{} does not parse, it reads as empty: {}", path, text);
        if (parseError != nullptr)
            *parseError = text;
    }
    return nlohmann::json::object();
}

bool writeMachineJson(std::string_view relative, const nlohmann::json& document)
{
    const std::string target = machineFile(relative);
    // The process id in the name keeps two processes from writing one temporary file. Because it
    // sits beside the target, the rename stays within one folder.
    const std::string temporary = target + ".tmp." + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out)
            return false;
        out << document.dump(2) << '\n';
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), target.c_str()) == 0;
}

nlohmann::json machineFacts()
{
    nlohmann::json facts = defaultFacts();
    // This is a JSON merge patch: stored members replace defaults, nested objects merge member by
    // member, and a null member removes a default.
    facts.merge_patch(readMachineJson("machine.json"));
    return facts;
}

nlohmann::json machineFact(const std::string& name)
{
    nlohmann::json facts = machineFacts();
    // An unknown name gives a JSON null.
    return facts.contains(name) ? facts[name] : nlohmann::json();
}

bool setMachineFact(const std::string& name, const nlohmann::json& value)
{
    // Only the stored file is read, so defaults are not written out. A file that does not parse
    // reads as empty and is rewritten with this one member.
    nlohmann::json stored = readMachineJson("machine.json");
    stored[name] = value;
    return writeMachineJson("machine.json", stored);
}

} // namespace standin
