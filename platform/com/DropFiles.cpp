/*
 * Reads CF_HDROP file lists and releases storage media. dropPaths locks the global block, checks
 * the DROPFILES header, splits the wide list at zero units and unlocks. DragQueryFileW parses the
 * whole list again on every call, so the count query and each file query parse it anew.
 */
#include "platform/com/DataTransfer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr UINT kCountQuery = 0xFFFFFFFFu;

// The paths of a wide file list (empty when the block is not one).
std::vector<std::wstring> dropPaths(HDROP drop)
{
    std::vector<std::wstring> paths;
    const SIZE_T size = GlobalSize(drop);
    auto* start = static_cast<const char*>(GlobalLock(drop));
    if (start == nullptr)
        return paths;
    const auto* header = reinterpret_cast<const DROPFILES*>(start);
    // The list must start past the header and inside the block; the scans below also stop at the
    // block's end, so a list without its final zero ends there.
    if (size >= sizeof(DROPFILES) && header->fWide && header->pFiles >= sizeof(DROPFILES) && header->pFiles < size) {
        const auto* unit = reinterpret_cast<const WCHAR*>(start + header->pFiles);
        const auto* end = reinterpret_cast<const WCHAR*>(start + size);
        while (unit < end && *unit != 0) {
            std::wstring path;
            while (unit < end && *unit != 0)
                path.push_back(*unit++);
            paths.push_back(path);
            // Steps over the path's zero; a second zero in a row ends the outer loop.
            ++unit;
        }
    }
    GlobalUnlock(drop);
    return paths;
}

} // namespace

UINT DragQueryFileW(HDROP drop, UINT iFile, LPWSTR file, UINT size)
{
    const std::vector<std::wstring> paths = dropPaths(drop);
    if (iFile == kCountQuery)
        return static_cast<UINT>(paths.size());
    if (iFile >= paths.size())
        return 0;
    const std::wstring& path = paths[iFile];
    if (file == nullptr)
        return static_cast<UINT>(path.size());
    if (size == 0)
        return 0;
    // Example: a 10-unit path with size 5 copies 4 units and the zero, and returns 4.
    const UINT copied = static_cast<UINT>(std::min<std::size_t>(path.size(), size - 1));
    path.copy(file, copied);
    file[copied] = 0;
    return copied;
}

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (medium == nullptr)
        return;
    if (medium->pUnkForRelease != nullptr)
        medium->pUnkForRelease->Release();
    else if (medium->tymed == TYMED_HGLOBAL)
        GlobalFree(medium->hGlobal);
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}
