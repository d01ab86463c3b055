#include "CommonPart/http/HttpFile.h"

#include <cerrno>
#include <cstring>

#include <spdlog/spdlog.h>

#include "platform/paths/PathMapping.h"

FILE* openHttpFile(const std::string& path, const char* mode)
{
    std::string linuxPath = standin::toLinuxPathUtf8(path);
    FILE* file = nullptr;
    if (linuxPath.empty())
        errno = ENOENT;
    else
        file = std::fopen(linuxPath.c_str(), mode);
    if (!file) {
        int error = errno;
        spdlog::error("Fopen failed, {}, errno: {}", path, std::strerror(error));
    }
    return file;
}
