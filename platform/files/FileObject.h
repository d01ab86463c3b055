// An open file or folder of the file calls.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Handles.h"
#include "platform/files/FileTypes.h"

namespace standin {

class FileObject : public HandleObject {
public:
    // Takes ownership of both descriptors (lockFd may be -1 or equal to fd).
    FileObject(int fd, int lockFd, std::string linuxPath, DWORD access, bool directory);
    // A handle whose descriptor is an O_PATH one until its data is first used: then the file
    // is opened with openFlags under the same descriptor number. Questions about the item
    // itself (metadataFd) open nothing, so no filter is asked to let an open through.
    static std::shared_ptr<FileObject> deferred(int pathFd, int openFlags, std::string linuxPath, DWORD access,
                                                bool directory);
    ~FileObject() override;

    // At the file position.
    BOOL read(void* buffer, DWORD count, DWORD* done) override;
    BOOL write(const void* buffer, DWORD count, DWORD* done) override;
    // At the offset an OVERLAPPED structure gives (the file position stays).
    BOOL readAt(void* buffer, DWORD count, DWORD* done, const OVERLAPPED& overlapped);
    BOOL writeAt(const void* buffer, DWORD count, DWORD* done, const OVERLAPPED& overlapped);
    BOOL flush();
    int descriptor() const override { return fd(); }
    int itemDescriptor() const override { return fd_; }
    void close() override;

    // The descriptor, opened for data when it was deferred (-1 with errno set when it cannot be).
    int fd() const;
    // The descriptor as it is: fstat, readlink of /proc/self/fd and extended attributes
    // through that path work on either kind.
    int metadataFd() const { return fd_; }
    const std::string& linuxPath() const { return linuxPath_; }
    DWORD access() const { return access_; }
    bool isDirectory() const { return directory_; }
    // Runs once when the handle is closed, before CloseHandle returns (other areas tie state to
    // an open item this way, e.g. a directory watch that must stop with its handle). Actions run
    // in the reverse order of adding; one added after the close runs at once.
    void addCloseAction(std::function<void()> action);

private:
    BOOL transfer(void* buffer, DWORD count, DWORD* done, const OVERLAPPED* overlapped);
    BOOL put(const void* buffer, DWORD count, DWORD* done, const OVERLAPPED* overlapped);
    bool openDeferred() const;

    int fd_;
    mutable std::mutex deferredMutex_;
    mutable int deferredFlags_ = -1; // the open still to make; -1 once made (or never deferred)
    int lockFd_;
    std::string linuxPath_;
    DWORD access_;
    bool directory_;
    std::mutex closeMutex_;
    bool closed_ = false;
    std::vector<std::function<void()>> closeActions_;
};

} // namespace standin
