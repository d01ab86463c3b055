/*
 * Turns what Explorer hands over into what the menu needs. selectedPathsOf reads the CF_HDROP file
 * list from the data object, and joinedPaths joins its paths with U+001E. invokedEntry maps an
 * invocation back to one of the stored entries, either by the entry's id or by its index.
 */
#include "shell/Tessary/MenuSelection.h"

namespace qm::shell {
namespace {

constexpr UINT kFileCount = 0xFFFFFFFFu;
constexpr wchar_t kPathSeparator = 0x1E;
constexpr UINT_PTR kFirstVerbString = 0x10000;

// Each path is read into a buffer of its own length: a path longer than MAX_PATH passes whole,
// where a cut one would name another item.
std::wstring joinedPaths(HDROP drop)
{
    std::wstring joined;
    // Passing kFileCount as the index makes DragQueryFileW return the number of files rather than
    // a path.
    const UINT count = DragQueryFileW(drop, kFileCount, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        const UINT read = length == 0 ? 0 : DragQueryFileW(drop, i, path.data(), length + 1);
        // A path of length 0 or a failed read empties the whole result rather than dropping that
        // one path.
        if (read == 0)
            return {};
        path.resize(read);
        if (i > 0)
            joined.push_back(kPathSeparator);
        joined += path;
    }
    return joined;
}

} // namespace

std::wstring selectedPathsOf(IDataObject* selection)
{
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(selection->GetData(&format, &medium)))
        return {};
    std::wstring paths;
    // The lock is held while the drop is read and released before the medium is freed.
    if (GlobalLock(medium.hGlobal) != nullptr) {
        paths = joinedPaths(static_cast<HDROP>(medium.hGlobal));
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return paths;
}

const MenuItem* invokedEntry(const CMINVOKECOMMANDINFO* info, const std::vector<MenuItem>& items)
{
    if (info == nullptr || info->cbSize < sizeof(CMINVOKECOMMANDINFO))
        return nullptr;
    const auto* extended = reinterpret_cast<const CMINVOKECOMMANDINFOEX*>(info);
    // Only a wide, non-integer verb in the full extended structure is matched by id, and failing
    // that it names no entry.
    if (info->cbSize == sizeof(CMINVOKECOMMANDINFOEX) && (info->fMask & CMIC_MASK_UNICODE) &&
        !IS_INTRESOURCE(extended->lpVerbW)) {
        for (const MenuItem& item : items) {
            if (item.id == extended->lpVerbW)
                return &item;
        }
        return nullptr;
    }
    const auto verb = reinterpret_cast<UINT_PTR>(info->lpVerb);
    // Values from 0x10000 up are verb string pointers, which name no entry here; below that the
    // low word is the offset, so verb 2 picks items[2].
    if (verb >= kFirstVerbString)
        return nullptr;
    const UINT offset = LOWORD(verb);
    return offset < items.size() ? &items[offset] : nullptr;
}

} // namespace qm::shell
