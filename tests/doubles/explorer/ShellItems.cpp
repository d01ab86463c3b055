/*
 * Gives an item array over fixed paths whose GetItemAt hands out new shell items. Every item is
 * counted in one process-wide number, so tests can see items a caller never released. Marker paths
 * and the countFails flag produce the failures a caller has to handle.
 */
#include "tests/doubles/explorer/ShellItems.h"

#include <utility>

namespace qmtest {
namespace {

std::atomic<long> itemsAlive{0};

class ShellItem : public CountedObject<IShellItem> {
public:
    explicit ShellItem(std::wstring path) : CountedObject(IID_IShellItem), path_(std::move(path)) { ++itemsAlive; }
    ~ShellItem() override { --itemsAlive; }

    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN form, LPWSTR* name) override
    {
        if (name == nullptr)
            return E_POINTER;
        *name = nullptr;
        if (form != SIGDN_FILESYSPATH || path_ == L"!path")
            return E_FAIL;
        // SHStrDupW allocates the copy in task memory, which the caller frees with CoTaskMemFree,
        // so it shows in the host's task-memory balance until freed.
        return SHStrDupW(path_.c_str(), name);
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

private:
    std::wstring path_;
};

} // namespace

ShellItemArray::ShellItemArray(std::vector<std::wstring> paths, bool countFails)
    : CountedObject(IID_IShellItemArray), paths_(std::move(paths)), countFails_(countFails)
{
}

HRESULT ShellItemArray::GetCount(DWORD* count)
{
    if (count == nullptr)
        return E_POINTER;
    // The count is left unwritten on this failure.
    if (countFails_)
        return E_FAIL;
    *count = static_cast<DWORD>(paths_.size());
    return S_OK;
}

HRESULT ShellItemArray::GetItemAt(DWORD index, IShellItem** item)
{
    if (item == nullptr)
        return E_POINTER;
    *item = nullptr;
    if (index >= paths_.size() || paths_[index] == L"!item")
        return E_FAIL;
    *item = new ShellItem(paths_[index]);
    return S_OK;
}

long ShellItemArray::liveItems()
{
    return itemsAlive.load();
}

} // namespace qmtest
