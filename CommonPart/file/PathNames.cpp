/*
 * Converts a path to its long or short form using the system's two-call pattern: the first call
 * asks for the buffer size, and the second fills the buffer. Whenever the conversion does not
 * succeed, the input comes back unchanged.
 */
#include "CommonPart/file/FileUtil.h"

#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"

namespace {

using PathCall = DWORD (*)(LPCWSTR, LPWSTR, DWORD);

std::string convertedPath(const std::string& path, PathCall call, const char* failureFormat)
{
    const std::wstring wide = utf8ToWide(path);
    // With no buffer, the call returns the size needed including the terminator; 0 means the item
    // is missing or the call failed.
    const DWORD size = call(wide.c_str(), nullptr, 0);
    if (size == 0)
        return path;
    std::wstring buffer(size, L'\0');
    const DWORD length = call(wide.c_str(), buffer.data(), size);
    // On success the length excludes the terminator and is below size; length >= size means the
    // needed size grew between the two calls.
    if (length == 0 || length >= size) {
        // An item removed between the two calls is no failure, as when the first call misses it.
        const DWORD error = GetLastError();
        if (length != 0 || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND))
            spdlog::error(fmt::runtime(failureFormat), path, lastErrorText(error));
        return path;
    }
    buffer.resize(length);
    return wideToUtf8(buffer);
}

} // namespace

std::string getLongPathName(const std::string& path)
{
    return convertedPath(path, &GetLongPathNameW, "GetLongPathName failed:{},{}");
}

std::string getShortPathName(const std::string& path)
{
    return convertedPath(path, &GetShortPathNameW, "GetShortPathName failed:{},{}");
}
