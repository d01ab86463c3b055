/*
 * Walks an item for dehydrated placeholders, decides whether a move takes an item out of its sync
 * root, and moves such an item back. missingBelow serves both holdsMissingData, which stops at the
 * first file found, and filesMissingData, which collects every one. moveBack first tries the
 * former path, then numbered names beside it, never replacing an existing entry.
 */
#include "platform/filter/MoveBack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/cloudfiles/SyncRoots.h"
#include "platform/filter/FolderEntries.h"

namespace standin {
namespace {

// The walk goes at most 512 folders deep; moveBack tries at most 100 names, the former one and
// "(2)" to "(100)".
constexpr int kMaxDepth = 512;
constexpr int kMaxNames = 100;

// The placeholders without all their data at or below the path (`firstOnly`: the first found).
void missingBelow(const std::string& path, int depth, bool firstOnly, std::vector<std::string>& found)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link is neither a file nor a folder here and is
    // not followed into another tree.
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        const PlaceholderState state = readPlaceholderStateOfPath(path);
        if (state.placeholder && state.dehydrated)
            found.push_back(path);
        return;
    }
    // Sockets, devices and links are skipped, as are folders at the depth limit.
    if (!S_ISDIR(st.st_mode) || depth >= kMaxDepth)
        return;
    for (const FolderEntry& entry : entriesOf(path)) {
        // Checked before each entry so a first-only walk stops descending once anything was found.
        if (firstOnly && !found.empty())
            return;
        missingBelow(path + "/" + entry.name, depth + 1, firstOnly, found);
    }
}

// "name (2).ext" and on for a name that is taken.
std::string numbered(const std::string& path, int number)
{
    // For "/r/a/report.txt" and 2 this gives "/r/a/report (2).txt"; for "/r/a/.bashrc" the dot
    // right after the slash is no extension, giving "/r/a/.bashrc (2)"; for "/r/a.d/file" the dot
    // lies before the slash, giving "/r/a.d/file (2)".
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > slash + 1;
    const std::string suffix = " (" + std::to_string(number) + ")";
    return hasExtension ? path.substr(0, dot) + suffix + path.substr(dot) : path + suffix;
}

} // namespace

// True only when the former path lies inside a root but is not the root itself, and the new path
// lies in no root or in a different one.
bool leavesItsSyncRoot(const std::string& formerPath, const std::string& newPath)
{
    SyncRootRecord former;
    SyncRootRecord now;
    return syncRootOf(formerPath, former) && former.linuxPath != formerPath &&
           (!syncRootOf(newPath, now) || now.linuxPath != former.linuxPath);
}

bool holdsMissingData(const std::string& path)
{
    std::vector<std::string> found;
    missingBelow(path, 0, true, found);
    return !found.empty();
}

std::vector<std::string> filesMissingData(const std::string& path)
{
    std::vector<std::string> found;
    missingBelow(path, 0, false, found);
    return found;
}

std::string moveBack(const std::string& newPath, const std::string& formerPath)
{
    for (int number = 1; number <= kMaxNames; ++number) {
        const std::string target = number == 1 ? formerPath : numbered(formerPath, number);
        // RENAME_NOREPLACE makes a taken name fail with EEXIST instead of being replaced, which
        // moves on to the next number.
        if (::renameat2(AT_FDCWD, newPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            spdlog::info("A placeholder without all its data was moved out of its sync root: moved back until its "
                         "data is fetched. from={}, to={}",
                         newPath, target);
            return target;
        }
        // Any other error, such as the item having vanished, ends the attempts at once; after 100
        // taken names the log reports EEXIST.
        if (errno != EEXIST)
            break;
    }
    spdlog::error("A placeholder without all its data was moved out of its sync root and cannot be moved back "
                  "({}): its change is not journaled, so the service keeps its copy. path={}",
                  std::strerror(errno), newPath);
    return {};
}

} // namespace standin
