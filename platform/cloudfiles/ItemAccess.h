// From the handles and paths the Cloud Files calls receive to the items they act on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cloudfiles/CfTypes.h"
#include "platform/cloudfiles/SyncRoots.h"

namespace standin {

struct CloudItem {
    int fd = -1;            // borrowed from the handle, or owned by an OwnedItem
    std::string linuxPath;  // where the item is now
    std::string openedPath; // where the caller named it (a handle's path), empty when not by a handle
    bool directory = false;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    int transferFd = -1;    // borrowed: where a data transfer writes (the filter's descriptor), -1: its own
};

// The item behind a file handle (CreateFileW, CfOpenFileWithOplock). On failure returns the
// HRESULT to report.
HRESULT itemOfHandle(HANDLE handle, CloudItem& item);
// The same without opening a deferred handle for data: item.fd may be an O_PATH descriptor, good
// for fstat and the stored state only.
HRESULT metadataItemOfHandle(HANDLE handle, CloudItem& item);

// An item opened by the stand-in itself from a Windows path; closed with the object.
class OwnedItem {
public:
    OwnedItem() = default;
    ~OwnedItem();
    OwnedItem(const OwnedItem&) = delete;
    OwnedItem& operator=(const OwnedItem&) = delete;
    HRESULT open(const std::wstring& windowsPath);
    HRESULT openLinux(const std::string& linuxPath);
    // The item at the path through a copy of a descriptor that another process handed over,
    // when it is of the file at the path (no open of its own); else as open does.
    HRESULT openThrough(const std::wstring& windowsPath, int handedFd);
    const CloudItem& item() const { return item_; }

private:
    CloudItem item_;
};

// The sync root an item lies in; ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT when none.
HRESULT rootOfItem(const CloudItem& item, SyncRootRecord& root);

// The Windows form of a Linux path split as the callbacks see it: "C:" and "\dir\name".
void splitWindowsPath(const std::string& linuxPath, std::wstring& volume, std::wstring& normalized);

// The last error as an HRESULT (errno mapped).
HRESULT hresultFromErrno(int err);

} // namespace standin
