// Storage items of the Windows Runtime, obtained from a Windows-form path. A missing path
// throws the file-not-found error; a folder asked for as a file (E_INVALIDARG) or a file asked
// for as a folder (ERROR_DIRECTORY) throws too.
#pragma once

#include "platform/winrt/WinRtBase.h"

namespace winrt::Windows::Storage {

class IStorageItem {
public:
    hstring Path() const { return path_; }

protected:
    explicit IStorageItem(hstring path) : path_(std::move(path)) {}

private:
    hstring path_;
};

class StorageFile : public IStorageItem {
public:
    static Foundation::IAsyncOperation<StorageFile> GetFileFromPathAsync(const hstring& path);

private:
    using IStorageItem::IStorageItem;
};

class StorageFolder : public IStorageItem {
public:
    static Foundation::IAsyncOperation<StorageFolder> GetFolderFromPathAsync(const hstring& path);

private:
    using IStorageItem::IStorageItem;
};

} // namespace winrt::Windows::Storage
