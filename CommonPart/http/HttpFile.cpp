/*
 * Opens, names, moves and removes the HTTP client's files. Each function first maps its
 * Windows-form UTF-8 path to a Linux path, and treats an empty mapping as a missing file (ENOENT).
 * A download writes to a name from httpTempPathBeside, then replaceHttpFile moves it over the
 * target; if that move fails, the partial file is deleted.
 */
#include "CommonPart/http/HttpFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/paths/PathMapping.h"

FILE* openHttpFile(const std::string& path, const char* mode)
{
    return openHttpFile(path, mode, path);
}

FILE* openHttpFile(const std::string& path, const char* mode, const std::string& shownPath)
{
    std::string linuxPath = standin::toLinuxPathUtf8(path);
    FILE* file = nullptr;
    // A path that maps to nothing sets ENOENT, so the log line names a missing file instead of
    // whatever errno held before.
    if (linuxPath.empty())
        errno = ENOENT;
    else
        file = std::fopen(linuxPath.c_str(), mode);
    if (!file) {
        // errno is saved before logging, because the logging call may change it.
        int error = errno;
        spdlog::error("Fopen failed, {}, errno: {}", shownPath, std::strerror(error));
    }
    return file;
}

std::string httpTempPathBeside(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    // For example, "C:\\d\\f.zip" in process 4321 on the first call gives
    // "C:\\d\\f.zip.4321-1.part". The process id separates processes, and the atomic counter
    // separates calls and threads within one process.
    return path + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
}

bool replaceHttpFile(const std::string& from, const std::string& to)
{
    const std::string target = standin::toLinuxPathUtf8(to);
    if (!target.empty() && std::rename(standin::toLinuxPathUtf8(from).c_str(), target.c_str()) == 0)
        return true;
    // errno is read straight after the failed rename, before anything else can overwrite it.
    const int error = target.empty() ? ENOENT : errno;
    spdlog::error("Rename download failed, {}, errno: {}", to, std::strerror(error));
    // The temporary file is deleted so that a failed download leaves no partial file behind.
    removeHttpFile(from);
    return false;
}

void removeHttpFile(const std::string& path)
{
    const std::string linuxPath = standin::toLinuxPathUtf8(path);
    if (!linuxPath.empty())
        std::remove(linuxPath.c_str());
}
