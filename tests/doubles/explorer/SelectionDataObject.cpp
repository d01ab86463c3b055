/*
 * Serves a fixed list of paths through IDataObject as a CF_HDROP global block, with switches for
 * the faults a shell extension's Initialize may meet. GetData checks its arguments, then the
 * preset failure, then the format, and builds a fresh block with fileList on every successful
 * call.
 */
#include "tests/doubles/explorer/SelectionDataObject.h"

#include <cstring>
#include <utility>

#include "CommonPart/text/TextConversion.h"

namespace qmtest {

SelectionDataObject::SelectionDataObject(std::vector<std::wstring> paths, ListForm form)
    : paths_(std::move(paths)), form_(form)
{
}

HGLOBAL SelectionDataObject::fileList(const std::vector<std::wstring>& paths, ListForm form)
{
    std::string list; // the paths' bytes, each ended by a zero, one more zero at the end
    auto addUnit = [&](WCHAR unit) { list.append(reinterpret_cast<const char*>(&unit), sizeof(unit)); };
    for (const auto& path : paths) {
        // Ansi paths go in as UTF-8 bytes and the other forms as WCHAR units, so BadOffset carries
        // a wide list.
        if (form == ListForm::Ansi)
            list += wideToUtf8(path) + '\0';
        else
            for (WCHAR unit : path + wchar_t(0))
                addUnit(unit);
    }
    // For {"a","b"} in wide form the list holds a, 0, b, 0, 0: five units.
    form == ListForm::Ansi ? list.push_back('\0') : addUnit(0);
    // GHND gives a zeroed, movable block.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
    auto* bytes = static_cast<char*>(GlobalLock(block));
    // BadOffset points pFiles far past the block, while the other forms point just after the
    // header.
    const DWORD offset = form == ListForm::BadOffset ? 0x7FFFFFF0u : static_cast<DWORD>(sizeof(DROPFILES));
    const DROPFILES header{offset, {0, 0}, FALSE, form == ListForm::Ansi ? FALSE : TRUE};
    std::memcpy(bytes, &header, sizeof(header));
    std::memcpy(bytes + sizeof(header), list.data(), list.size());
    GlobalUnlock(block);
    return block;
}

HRESULT SelectionDataObject::QueryInterface(REFIID riid, void** object)
{
    static const QITAB faces[] = {{&IID_IDataObject, 0}, {nullptr, 0}};
    return QISearch(static_cast<IDataObject*>(this), faces, riid, object);
}

HRESULT SelectionDataObject::GetData(FORMATETC* format, STGMEDIUM* medium)
{
    if (format == nullptr || medium == nullptr)
        return E_INVALIDARG;
    if (FAILED(failure_))
        return failure_;
    const HRESULT offered = QueryGetData(format);
    if (offered != S_OK)
        return offered;
    medium->tymed = TYMED_HGLOBAL;
    // The block goes to the caller with no release owner, so releasing the medium frees it.
    medium->hGlobal = fileList(paths_, form_);
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

HRESULT SelectionDataObject::QueryGetData(FORMATETC* format)
{
    if (format == nullptr)
        return E_INVALIDARG;
    // tymed is a bit mask, so a request that offers HGLOBAL among other media is accepted.
    return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
}

} // namespace qmtest
