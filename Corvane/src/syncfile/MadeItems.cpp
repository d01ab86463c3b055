#include "Corvane/src/syncfile/MadeItems.h"

#include <utility>

#include "Corvane/src/cloudfiles/PlaceholderCalls.h"

namespace qm {
namespace {

// The folder and the name of a path; the folder is empty for a path without a separator.
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const std::size_t separator = path.find_last_of('\\');
    if (separator == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, separator), path.substr(separator + 1)};
}

std::int64_t ticksOf(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

} // namespace

void MadeItems::add(const std::string& path, const fileInfo_t& info)
{
    auto [folder, name] = splitPath(path);
    Made made;
    made.folder = info.type != 0;
    made.size = made.folder ? 0 : info.size;
    // The times the placeholder was given (see CloudFiles::createPlaceholders).
    made.creationTime = CloudFiles::fileTimeOf(info.createAt).QuadPart;
    made.writeTime = CloudFiles::fileTimeOf(info.updateAt).QuadPart;
    byFolder_[folder][std::move(name)] = made;
}

const MadeItems::Made* MadeItems::find(const std::string& path) const
{
    const auto [folder, name] = splitPath(path);
    const auto names = byFolder_.find(folder);
    if (names == byFolder_.end())
        return nullptr;
    const auto item = names->second.find(name);
    return item == names->second.end() ? nullptr : &item->second;
}

bool MadeItems::holds(const std::string& path) const
{
    return find(path) != nullptr;
}

bool MadeItems::stillAsMade(const std::string& path, const WIN32_FIND_DATAW& found) const
{
    const Made* made = find(path);
    if (made == nullptr || made->folder != ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || ticksOf(found.ftCreationTime) != made->creationTime)
        return false;
    // A folder's write time moves with what is made in it.
    if (made->folder)
        return true;
    const std::int64_t size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    return size == made->size && ticksOf(found.ftLastWriteTime) == made->writeTime;
}

} // namespace qm
