// Where the socket and the lock file of a pipe name live, and the socket address that reaches
// them even when the machine root's path is too long for a socket address.
#pragma once

#include <string>

#include <sys/socket.h>
#include <sys/un.h>

#include "platform/base/WinTypes.h"

namespace standin {

class PipeAddress {
public:
    PipeAddress() = default;
    ~PipeAddress();
    PipeAddress(const PipeAddress&) = delete;
    PipeAddress& operator=(const PipeAddress&) = delete;

    // From a full pipe name ("\\.\pipe\NAME"). On failure sets ERROR_INVALID_NAME (not a pipe
    // name, or a name that cannot be a socket file) and returns false. createFolders makes the
    // pipe folders when missing (the server's side).
    bool resolve(LPCWSTR fullName, bool createFolders);

    const std::string& name() const { return name_; }
    // The Linux path of the socket file and of the server's lock file.
    const std::string& socketPath() const { return socketPath_; }
    const std::string& lockPath() const { return lockPath_; }

    // The address for bind and connect: the socket's path, or a path through the pipe folder's
    // descriptor when the full path does not fit. Valid while this object lives.
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t addressLength() const { return sizeof(address_); }
    // The path that address() names (for chmod and unlink after bind).
    const char* addressPath() const { return address_.sun_path; }

private:
    bool fillAddress();

    std::string name_;
    std::string socketPath_;
    std::string lockPath_;
    sockaddr_un address_{};
    int folderFd_ = -1;
};

} // namespace standin
