/*
 * Records each placeholder a pass made, keyed by a hash of its path, and later tells whether an
 * item still carries the facts it was given. add stores the kind, size and the creation and write
 * times from the entry. find accepts a hash match only when the stored path length is the same
 * too. sameItem then checks the kind, the absence of a reparse point and the creation time.
 * stillAsMade adds the size and write time for files, and stillEmpty accepts only folders whose
 * write time is unchanged.
 */
#include "Corvane/src/syncfile/MadeItems.h"

#include <functional>

#include "Corvane/src/cloudfiles/PlaceholderCalls.h"

namespace qm {
namespace {

std::uint64_t printOf(const std::string& path)
{
    return std::hash<std::string>{}(path);
}

std::int64_t ticksOf(const FILETIME& time)
{
    // Joins the high and low halves into one 64-bit tick count, the unit add stores from QuadPart.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

} // namespace

void MadeItems::add(const std::string& path, const fileInfo_t& info)
{
    Made made;
    made.pathLength = static_cast<std::uint32_t>(path.size());
    made.folder = info.type != 0;
    // A folder keeps size 0, and its size is never compared.
    made.size = made.folder ? 0 : info.size;
    // The times the placeholder was given (see CloudFiles::createPlaceholders).
    made.creationTime = CloudFiles::fileTimeOf(info.createAt).QuadPart;
    made.writeTime = CloudFiles::fileTimeOf(info.updateAt).QuadPart;
    // A later add of the same path, or of one with the same hash, overwrites the earlier entry.
    byPrint_[printOf(path)] = made;
}

const MadeItems::Made* MadeItems::find(const std::string& path) const
{
    const auto item = byPrint_.find(printOf(path));
    return item == byPrint_.end() || item->second.pathLength != path.size() ? nullptr : &item->second;
}

bool MadeItems::holds(const std::string& path) const
{
    return find(path) != nullptr;
}

const MadeItems::Made* MadeItems::sameItem(const std::string& path, DWORD attributes,
                                           const FILETIME& creationTime) const
{
    const Made* made = find(path);
    if (made == nullptr || made->folder != ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || ticksOf(creationTime) != made->creationTime)
        return nullptr;
    return made;
}

bool MadeItems::stillAsMade(const std::string& path, const WIN32_FIND_DATAW& found) const
{
    const Made* made = sameItem(path, found.dwFileAttributes, found.ftCreationTime);
    if (made == nullptr)
        return false;
    // A folder's write time moves with what is made in it.
    if (made->folder)
        return true;
    const std::int64_t size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    // A file counts as unchanged only when both size and write time are equal; either differing
    // means it was written or replaced.
    return size == made->size && ticksOf(found.ftLastWriteTime) == made->writeTime;
}

bool MadeItems::stillEmpty(const std::string& path, const WIN32_FILE_ATTRIBUTE_DATA& facts) const
{
    const Made* made = sameItem(path, facts.dwFileAttributes, facts.ftCreationTime);
    return made != nullptr && made->folder && ticksOf(facts.ftLastWriteTime) == made->writeTime;
}

} // namespace qm
