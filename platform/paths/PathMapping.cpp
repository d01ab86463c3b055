/*
 * Maps Windows drive paths to Linux paths and back through a drive table kept in the machine
 * root's drive file. The table is loaded lazily into one process-wide cache guarded by cacheMutex.
 * It is reloaded when the machine root, the file's presence or its modification time changes, and
 * setDrive and removeDrive rewrite the file and invalidate the cache. toLinuxPathUtf8 swaps
 * separators, picks a drive letter and joins the normalised rest under that drive's folder.
 * toWindowsPathUtf8 normalises a Linux path and picks the drive whose folder is its longest
 * prefix.
 */
#include "platform/paths/PathMapping.h"

#include <climits>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/MachineRoot.h"
#include "platform/paths/WindowsNames.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

constexpr const char* kDriveFile = "drives.json";

// ASCII-only upper case that does not depend on the C locale; anything outside 'a'..'z' passes
// through unchanged.
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only the first two characters count, so "C:", "c:\x" and "C:x" all qualify; the size check keeps
// path[1] in range.
bool hasDriveLetter(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// A stored folder starting with '/' is kept; any other, such as "drive_c", becomes root +
// "/drive_c".
std::string absoluteInRoot(const std::string& root, const std::string& folder)
{
    if (!folder.empty() && folder[0] == '/')
        return folder;
    return root + "/" + folder;
}

// Splits at '/', dropping empty and "." segments and resolving ".." without climbing above
// the first segment.
std::vector<std::string> normalisedSegments(std::string_view path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    // Runs one step past the last '/', so the final segment is taken and a trailing '/' yields an
    // empty segment that is dropped: "a/./b/../c/" gives {"a","c"}. A ".." with nothing before it
    // is ignored, so "../x" gives {"x"}.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.emplace_back(segment);
        }
        start = end + 1;
    }
    return segments;
}

std::string joinUnder(const std::string& folder, const std::vector<std::string>& segments)
{
    // A folder of "/" starts empty so the join does not double the slash: "/" with {"home","a"}
    // gives "/home/a", "/m/drive_c" with {} stays "/m/drive_c", and "/" with {} gives "/".
    std::string result = folder == "/" ? std::string() : folder;
    for (const auto& segment : segments)
        result += "/" + segment;
    return result.empty() ? "/" : result;
}

std::string currentLinuxFolder()
{
    // When getcwd fails, for example on a folder longer than PATH_MAX, "/" is used as the current
    // folder.
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof(buffer)) != nullptr ? std::string(buffer) : std::string("/");
}

// The loaded table together with what it was loaded from: root and modified identify the file
// version, and present tells whether the file existed.
struct CachedTable {
    std::string root;
    timespec modified{};
    bool present = false;
    std::map<char, std::string> drives;
};

std::mutex cacheMutex;
CachedTable cache;

// The default C: and Z: are built only when the stored table is empty. Otherwise only entries with
// a single-letter key and a string value are taken, so a file with no such entry gives an empty
// table. "c" and "C" map to the same key.
std::map<char, std::string> loadTable(const std::string& root)
{
    std::map<char, std::string> drives;
    nlohmann::json stored = readMachineJson(kDriveFile);
    if (stored.empty()) {
        drives['C'] = root + "/drive_c";
        drives['Z'] = "/";
    }
    for (auto& [key, value] : stored.items()) {
        if (key.size() == 1 && value.is_string() && std::isalpha(static_cast<unsigned char>(key[0])))
            drives[upper(key[0])] = absoluteInRoot(root, value.get<std::string>());
    }
    for (auto& [letter, folder] : drives) {
        // Trailing slashes are trimmed so joinUnder and the prefix test in toWindowsPathUtf8 see
        // "/m/drive_c" rather than "/m/drive_c/"; "/" keeps its one character.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
    }
    if (auto c = drives.find('C'); c != drives.end())
        ::mkdir(c->second.c_str(), 0700);
    return drives;
}

// The file's content for editing: when it is empty the default entries are filled in, in their
// stored relative form, so adding one drive keeps C: and Z:.
nlohmann::json storedTable()
{
    nlohmann::json stored = readMachineJson(kDriveFile);
    if (stored.empty())
        stored = {{"C", "drive_c"}, {"Z", "/"}};
    return stored;
}

} // namespace

namespace {

// The cached table, read again when the machine or its drive file changed; the caller holds
// cacheMutex.
const std::map<char, std::string>& freshTableLocked(const std::string& root, bool present, const struct stat& st)
{
    // Fresh only for the same root and the same presence of the file and, when the file exists,
    // the same modification time to the nanosecond; a missing file compares no time.
    const bool fresh = cache.root == root && cache.present == present &&
                       (!present || (cache.modified.tv_sec == st.st_mtim.tv_sec &&
                                     cache.modified.tv_nsec == st.st_mtim.tv_nsec));
    if (!fresh) {
        cache.root = root;
        cache.present = present;
        cache.modified = present ? st.st_mtim : timespec{};
        cache.drives = loadTable(root);
    }
    return cache.drives;
}

// Runs `use` on the current table under the cache's lock.
template <typename Use>
auto withDriveTable(Use use)
{
    const std::string root = machineRoot();
    struct stat st {};
    // The stat runs before the lock is taken. If the file changes between the stat and the load,
    // the cache keeps the older time, so the next call sees a different time and loads the table
    // again.
    const bool present = ::stat(machineFile(kDriveFile).c_str(), &st) == 0;
    std::lock_guard<std::mutex> lock(cacheMutex);
    return use(freshTableLocked(root, present, st));
}

} // namespace

std::map<char, std::string> driveTable()
{
    // Returns a copy, so the caller can use the table after the lock is released.
    return withDriveTable([](const std::map<char, std::string>& drives) { return drives; });
}

std::string driveFolder(char letter)
{
    // The folder is copied out while the lock is held; an unknown letter gives an empty string.
    // The letter is looked up as given, so callers pass it upper case.
    return withDriveTable([letter](const std::map<char, std::string>& drives) {
        const auto drive = drives.find(letter);
        return drive == drives.end() ? std::string() : drive->second;
    });
}

bool setDrive(char letter, const std::string& linuxFolder)
{
    // Rejects a non-letter and an empty folder; the folder is stored as given and only made
    // absolute when the table is loaded.
    if (!std::isalpha(static_cast<unsigned char>(letter)) || linuxFolder.empty())
        return false;
    nlohmann::json stored = storedTable();
    stored[std::string(1, upper(letter))] = linuxFolder;
    const bool written = writeMachineJson(kDriveFile, stored);
    // Clearing root under the lock makes the next freshness check fail on the root comparison for
    // any non-empty machine root, so the table reloads even if the modification time did not
    // change at its granularity. This happens whether or not the write succeeded.
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache.root.clear();
    return written;
}

bool removeDrive(char letter)
{
    nlohmann::json stored = storedTable();
    // No letter check here: upper() passes a non-letter through, and erase then finds no such key.
    stored.erase(std::string(1, upper(letter)));
    const bool written = writeMachineJson(kDriveFile, stored);
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache.root.clear();
    return written;
}

std::string toLinuxPathUtf8(std::string_view windowsPath)
{
    if (windowsPath.find('\0') != std::string_view::npos)
        return {}; // the system would see only the text before it
    std::string path(windowsPath);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // The long-path prefix "\\?\" is matched after the separator swap as "//?/", and only a drive
    // form may follow: "\\?\C:\x" continues as "C:/x".
    if (path.rfind("//?/", 0) == 0) {
        path.erase(0, 4);
        if (!hasDriveLetter(path))
            return {}; // UNC, GLOBALROOT, volume names and relative forms name no drive folder
    } else if (path.rfind("//", 0) == 0) {
        return {}; // UNC share or device namespace
    }
    if (path.empty())
        return {};

    char letter = 0;
    std::string rest;
    // For "C:x" the text after the colon is resolved from the drive's folder itself, so "C:x" and
    // "C:\x" give the same Linux path.
    if (hasDriveLetter(path)) {
        letter = upper(path[0]);
        rest = path.substr(2);
    } else if (path[0] == '/') {
        const std::wstring current = currentWindowsFolder();
        if (current.size() < 2)
            return {};
        letter = upper(static_cast<char>(current[0]));
        rest = path;
    } else {
        // Relative: taken against the current folder, like every Windows file call does.
        const std::wstring current = currentWindowsFolder();
        if (current.size() < 2)
            return {}; // no drive holds the current folder
        letter = upper(static_cast<char>(current[0]));
        // The current folder's text after "C:" goes before the relative path, and the loop below
        // turns its backslashes into '/': current "C:\work" and path "a/b" give "\work/a/b", then
        // "/work/a/b".
        rest = utf16ToUtf8(current.substr(2)) + "/" + path;
        for (char& c : rest)
            if (c == '\\')
                c = '/';
    }

    // currentWindowsFolder and driveFolder each take the cache lock on their own and no lock is
    // held across them, so the table may be reloaded between the two.
    const std::string folder = driveFolder(letter);
    if (folder.empty())
        return {};
    // Example: with C: at "/m/drive_c", "C:\Users\..\x" gives rest "/Users/../x", segments {"x"}
    // and the result "/m/drive_c/x".
    return joinUnder(folder, normalisedSegments(rest));
}

std::string toLinuxPath(std::wstring_view windowsPath)
{
    return toLinuxPathUtf8(utf16ToUtf8(windowsPath));
}

std::string toWindowsPathUtf8(std::string_view linuxPath)
{
    if (linuxPath.empty())
        return {};
    std::string absolute(linuxPath);
    // A relative Linux path gets getcwd's folder in front before normalising, so "a" and "./a"
    // give the same result.
    if (absolute[0] != '/')
        absolute = currentLinuxFolder() + "/" + absolute;
    const std::string normal = joinUnder("/", normalisedSegments(absolute));

    char bestLetter = 0;
    size_t bestLength = 0;
    // A folder holds the path when it is "/", equals the path, or is a prefix followed by '/', so
    // "/m/drive_c2" is not inside "/m/drive_c". length counts the folder plus its '/', and only a
    // strictly longer one wins, so when two letters share a folder the lower letter from the
    // sorted map is kept.
    for (const auto& [letter, folder] : driveTable()) {
        const bool isRoot = folder == "/";
        const bool inside = isRoot || normal == folder ||
                            (normal.size() > folder.size() && normal.compare(0, folder.size(), folder) == 0 &&
                             normal[folder.size()] == '/');
        const size_t length = isRoot ? 1 : folder.size() + 1;
        if (inside && (bestLetter == 0 || length > bestLength)) {
            bestLetter = letter;
            bestLength = length;
        }
    }
    if (bestLetter == 0)
        return {};
    // The rest skips the folder and its '/'. With Z: at "/" and C: at "/m/drive_c",
    // "/m/drive_c/x/y" picks C: (length 11) with rest "x/y" and gives "C:\x\y"; the folder itself
    // gives rest "" and "C:\".
    const std::string rest = normal.size() > bestLength ? normal.substr(bestLength) : std::string();
    return std::string(1, bestLetter) + ":\\" + utf16ToUtf8(windowsRelativePath(rest));
}

std::wstring toWindowsPath(std::string_view linuxPath)
{
    return utf8ToUtf16(toWindowsPathUtf8(linuxPath));
}

std::wstring currentWindowsFolder()
{
    // Empty when getcwd's folder lies under no drive, and toLinuxPathUtf8 then refuses relative
    // and rooted paths.
    return toWindowsPath(currentLinuxFolder());
}

} // namespace standin
