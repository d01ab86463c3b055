/*
 * Turns a full pipe name into a UTF-8 name, the socket and lock paths under the machine's "pipes"
 * and "pipe-locks" folders, and a Unix socket address. When the socket path does not fit sun_path,
 * an O_PATH descriptor of the pipe folder is opened and the address goes through
 * /proc/self/fd/N/NAME instead. That descriptor stays open while the object lives, because the
 * address depends on it.
 */
#include "platform/pipes/PipeAddress.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

constexpr char16_t kPrefix[] = u"\\\\.\\pipe\\";
// The prefix's character count without its terminator.
constexpr size_t kPrefixLength = 9;
// Longer names would not fit a socket address, even through the folder's descriptor.
constexpr size_t kMaxNameBytes = 80;

// Only A to Z are folded, so "\\.\PIPE\x" passes isPipePath.
wchar_t lowerAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Rejects names that would escape the folder or cut the path short. The length limit counts UTF-8
// bytes, not characters.
bool validSocketName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= kMaxNameBytes &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

bool isPipePath(LPCWSTR path)
{
    if (path == nullptr)
        return false;
    // The terminator test comes first, so a path shorter than the prefix stops before reading past
    // its end.
    for (size_t i = 0; i < kPrefixLength; ++i)
        if (path[i] == 0 || lowerAscii(path[i]) != static_cast<wchar_t>(kPrefix[i]))
            return false;
    return true;
}

PipeAddress::~PipeAddress()
{
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

bool PipeAddress::resolve(LPCWSTR fullName, bool createFolders)
{
    if (!isPipePath(fullName)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    name_ = utf16ToUtf8(std::wstring(fullName + kPrefixLength));
    if (!validSocketName(name_)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const std::string folder = machineFile("pipes");
    const std::string lockFolder = machineFile("pipe-locks");
    if (createFolders && (!makeLinuxFolders(folder, 0700) || !makeLinuxFolders(lockFolder, 0700))) {
        setLastErrorFromErrno();
        return false;
    }
    socketPath_ = folder + "/" + name_;
    lockPath_ = lockFolder + "/" + name_;
    return fillAddress();
}

bool PipeAddress::fillAddress()
{
    address_.sun_family = AF_UNIX;
    std::string path = socketPath_;
    // The terminator needs a byte of its own, hence >=.
    if (path.size() >= sizeof(address_.sun_path)) {
        // Too long for a socket address: go through a descriptor of the pipe folder.
        folderFd_ = ::open(machineFile("pipes").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd_ < 0) {
            SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32ErrorFromErrno(errno));
            return false;
        }
        path = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + name_;
        // With the name capped at 80 bytes, "/proc/self/fd/" plus a descriptor number, a slash and
        // the name stays below sun_path's size.
        if (path.size() >= sizeof(address_.sun_path)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    // The +1 copies the terminator too.
    std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace standin
