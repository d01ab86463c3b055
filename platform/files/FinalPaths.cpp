#include <cerrno>
#include <string>

#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"
#include "platform/files/FinalPaths.h"
#include "platform/files/FileObject.h"
#include "platform/paths/FullPaths.h"
#include "platform/paths/PathMapping.h"

namespace {

// Where the descriptor's item really lies on Linux (links followed); empty on failure.
std::string realLinuxPath(int fd)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating zero and cuts long targets without warning, so a result that
    // fills all 4096 characters counts as a failure, not a partial path.
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(self.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size())
        return {};
    target.resize(static_cast<size_t>(length));
    return target;
}

} // namespace

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR filePath, DWORD size, DWORD flags)
{
    if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    const auto object = standin::lookUpHandleAs<standin::FileObject>(file);
    if (!object)
        return 0;
    // fd() makes any deferred open first, so this call can open the file's data.
    const std::string linuxPath = realLinuxPath(object->fd());
    if (linuxPath.empty()) {
        // An errno of 0 is replaced by ENOENT so that the last error still reports a failure.
        standin::setLastErrorFromErrno(errno == 0 ? ENOENT : errno);
        return 0;
    }
    const std::wstring windowsPath = standin::toWindowsPath(linuxPath);
    if (windowsPath.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return standin::copyPathResult(L"\\\\?\\" + windowsPath, filePath, size);
}
