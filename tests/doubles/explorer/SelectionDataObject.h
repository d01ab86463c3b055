// Explorer's selection as a data object: the paths as a CF_HDROP file list in a global block,
// the way Explorer hands them to a shell extension's Initialize. Faults: GetData failing, a
// list of ANSI paths, a list offset past the block.
#pragma once

#include <string>
#include <vector>

#include "platform/com/RefCounted.h"
#include "platform/win32.h"

namespace qmtest {

class SelectionDataObject final : public standin::RefCounted<IDataObject> {
public:
    enum class ListForm { Wide, Ansi, BadOffset };

    // Made with one reference; Release frees it.
    explicit SelectionDataObject(std::vector<std::wstring> paths, ListForm form = ListForm::Wide);
    // GetData answers this failure.
    void failGetData(HRESULT failure) { failure_ = failure; }
    // The file list block (the caller frees it).
    static HGLOBAL fileList(const std::vector<std::wstring>& paths, ListForm form);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    ~SelectionDataObject() = default;

    std::vector<std::wstring> paths_;
    ListForm form_;
    HRESULT failure_ = S_OK;
};

} // namespace qmtest
