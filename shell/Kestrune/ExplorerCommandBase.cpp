/*
 * Default IExplorerCommand answers and the icon-path helper that the concrete commands inherit.
 */
#include "shell/Kestrune/ExplorerCommandBase.h"

#include "CommonPart/system/SystemUtil.h"

namespace qm::kestrune {

HRESULT ExplorerCommandBase::GetToolTip(IShellItemArray*, LPWSTR* tip)
{
    if (tip != nullptr)
        *tip = nullptr;
    return E_NOTIMPL;
}

HRESULT ExplorerCommandBase::GetCanonicalName(GUID* name)
{
    if (name == nullptr)
        return E_POINTER;
    *name = GUID_NULL;
    return S_OK;
}

HRESULT ExplorerCommandBase::copyIconReference(int number, LPWSTR* icon)
{
    try {
        const std::wstring reference =
            getClientInstallDirectory() + L"\\dependent-file\\BrevanResource.dll,-" + std::to_wstring(number);
        // SHStrDupW copies with CoTaskMemAlloc, so the receiver frees the text with CoTaskMemFree;
        // its own HRESULT, such as E_OUTOFMEMORY, is passed on.
        return SHStrDupW(reference.c_str(), icon);
    } catch (...) {
        // Any exception while building the path becomes E_NOTIMPL.
        return E_NOTIMPL;
    }
}

} // namespace qm::kestrune
