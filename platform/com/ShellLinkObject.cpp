/*
 * Implements the shell-link COM class over one ShellLinkData record. IShellLinkW sets and reads
 * the target and icon in memory, while IPersistFile loads and saves the record through
 * readShellLink and writeShellLink. A dirty flag answers IsDirty: the setters raise it, and Load
 * and remembering Saves clear it. currentFile_ holds the file last loaded or remembered, which a
 * Save without a name writes to.
 */
#include "platform/com/ShellLinkObject.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/com/RefCounted.h"
#include "platform/links/ShellLinkFile.h"

namespace standin {
namespace {

class ShellLinkObject final : public RefCounted<IShellLinkW, IPersistFile> {
public:
    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        // IUnknown always maps to the IShellLinkW face, so every IUnknown query returns the same
        // pointer, as COM identity comparisons expect.
        if (riid == IID_IUnknown || riid == IID_IShellLinkW)
            *object = static_cast<IShellLinkW*>(this);
        else if (riid == IID_IPersistFile || riid == IID_IPersist)
            *object = static_cast<IPersistFile*>(this);
        else
            return E_NOINTERFACE;
        // AddRef goes through RefCounted's single counter, so references taken through either face
        // are counted together.
        AddRef();
        return S_OK;
    }

    // IShellLinkW
    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int size, WIN32_FIND_DATAW* findData, DWORD) override
    {
        if (file == nullptr || size <= 0)
            return E_INVALIDARG;
        // Copies at most size − 1 units and always writes the null. A 10-unit target with size 5
        // yields its first 4 units and still returns S_OK.
        const size_t units = std::min(link_.target.size(), static_cast<size_t>(size - 1));
        std::copy(link_.target.begin(), link_.target.begin() + static_cast<std::ptrdiff_t>(units), file);
        file[units] = 0;
        if (findData)
            std::memset(findData, 0, sizeof(WIN32_FIND_DATAW));
        // An empty target gives S_FALSE with an empty string in the buffer.
        return link_.target.empty() ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) override
    {
        if (file == nullptr)
            return E_INVALIDARG;
        link_.target = file;
        dirty_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR iconPath, int iconIndex) override
    {
        // A null icon path is stored as empty text.
        link_.iconPath = iconPath ? iconPath : L"";
        link_.iconIndex = iconIndex;
        dirty_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR, int, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return E_NOTIMPL; }

    // IPersistFile
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override
    {
        if (classId == nullptr)
            return E_POINTER;
        *classId = CLSID_ShellLink;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, DWORD) override
    {
        if (fileName == nullptr)
            return E_INVALIDARG;
        ShellLinkData loaded;
        const DWORD error = readShellLink(fileName, loaded);
        if (error != ERROR_SUCCESS)
            return error == ERROR_BAD_FORMAT ? E_FAIL : HRESULT_FROM_WIN32(error);
        // The file is read into a local first, so a failed Load leaves the previous link, file
        // name and dirty flag as they were.
        link_ = loaded;
        currentFile_ = fileName;
        dirty_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR fileName, BOOL remember) override
    {
        // A null name saves to the current file; if both are empty the result is E_INVALIDARG.
        const std::wstring target = fileName ? std::wstring(fileName) : currentFile_;
        if (target.empty())
            return E_INVALIDARG;
        const DWORD error = writeShellLink(target, link_);
        if (error != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(error);
        // Saving to the current file, or with remember set, adopts the target and clears the flag.
        // Saving a copy elsewhere with remember FALSE keeps the old file and leaves the flag as it
        // was.
        if (fileName == nullptr || remember) {
            currentFile_ = target;
            dirty_ = false;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }

private:
    // The destructor is private, so only RefCounted's last Release can delete the object.
    ~ShellLinkObject() = default;

    ShellLinkData link_;
    std::wstring currentFile_;
    bool dirty_ = false;
};

} // namespace

HRESULT createShellLinkObject(REFIID riid, void** object)
{
    // The object starts with one reference. If QueryInterface fails, the Release below deletes it;
    // if it succeeds, the caller holds the only reference left.
    auto* link = new ShellLinkObject();
    const HRESULT result = link->QueryInterface(riid, object);
    link->Release();
    return result;
}

} // namespace standin
