/*
 * Resolves a Windows-form path to a runtime storage item. Both factory methods check the item's
 * kind through its file attributes at once and return an operation that already holds either the
 * item or an hresult_error, which its get() throws.
 */
#include "platform/winrt/StorageItems.h"

#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"

namespace winrt::Windows::Storage {
namespace {

// S_OK when the path names an item of the wanted kind, else the error the runtime reports.
HRESULT checkItem(const hstring& path, bool wantFolder)
{
    // Only the directory bit decides the kind; any item without it counts as a file.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A path that cannot be read reports whatever GetLastError left, turned into an HRESULT, e.g.
    // file not found for a missing item.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return HRESULT_FROM_WIN32(GetLastError());
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder == wantFolder)
        return S_OK;
    return wantFolder ? HRESULT_FROM_WIN32(ERROR_DIRECTORY) : E_INVALIDARG;
}

} // namespace

Foundation::IAsyncOperation<StorageFile> StorageFile::GetFileFromPathAsync(const hstring& path)
{
    const HRESULT result = checkItem(path, false);
    // The failure is stored, not thrown here, so the caller sees it only when it calls get() on
    // the result.
    if (FAILED(result))
        return Foundation::IAsyncOperation<StorageFile>(hresult_error(result));
    return Foundation::IAsyncOperation<StorageFile>(StorageFile(path));
}

Foundation::IAsyncOperation<StorageFolder> StorageFolder::GetFolderFromPathAsync(const hstring& path)
{
    const HRESULT result = checkItem(path, true);
    if (FAILED(result))
        return Foundation::IAsyncOperation<StorageFolder>(hresult_error(result));
    return Foundation::IAsyncOperation<StorageFolder>(StorageFolder(path));
}

} // namespace winrt::Windows::Storage
