/*
 * Implements the path-based attribute calls. The Windows name is resolved to a Linux path and read
 * through the file-facts functions, and a failure turns errno into the last error for that path.
 * SetFileAttributesW rewrites only the settable bits of the stored attributes.
 */
#include <cerrno>

#include <sys/stat.h>

#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"
#include "platform/files/FileFacts.h"
#include "platform/files/FilePaths.h"
#include "platform/files/StoredAttributes.h"

namespace {

// The bits a program may set; the others (sparse, recall ...) belong to the file system.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_PINNED |
                            FILE_ATTRIBUTE_UNPINNED;

// Reads what `read` takes of the named item's Linux path; false with the last error set.
template <typename Read>
bool readOfPath(LPCWSTR fileName, Read read)
{
    std::string linuxPath;
    if (!standin::resolveFilePath(fileName, linuxPath))
        return false;
    // errno from the failed read is used at once, before another call can change it.
    if (!read(linuxPath)) {
        standin::setLastErrorForPath(errno, linuxPath);
        return false;
    }
    return true;
}

bool factsOf(LPCWSTR fileName, standin::FileFacts& facts)
{
    return readOfPath(fileName, [&facts](const std::string& path) { return standin::factsOfPath(path, facts); });
}

} // namespace

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    DWORD attributes = 0;
    const bool read = readOfPath(fileName, [&attributes](const std::string& path) {
        return standin::attributesOfPath(path, attributes);
    });
    // Any failure returns INVALID_FILE_ATTRIBUTES, with the last error set by readOfPath.
    return read ? attributes : INVALID_FILE_ATTRIBUTES;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    // Only the standard level is supported, and a null buffer is refused before any path is
    // resolved.
    if (level != GetFileExInfoStandard || information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    standin::FileFacts facts;
    if (!factsOf(fileName, facts))
        return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    data->dwFileAttributes = facts.attributes;
    data->ftCreationTime = facts.creationTime;
    data->ftLastAccessTime = facts.lastAccessTime;
    data->ftLastWriteTime = facts.lastWriteTime;
    // The 64-bit size is split into two halves: 5 GiB (0x140000000) gives a high part of 1 and a
    // low part of 0x40000000.
    data->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(facts.size);
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes)
{
    std::string linuxPath;
    struct stat st {};
    if (!standin::resolveExistingPath(fileName, linuxPath, st))
        return FALSE;
    // A link asked to take only non-settable bits, such as FILE_ATTRIBUTE_NORMAL, succeeds with
    // nothing stored.
    if (S_ISLNK(st.st_mode) && (attributes & kSettable) == 0)
        return TRUE; // a link stores no attributes: "normal" is what it has
    // Stored bits outside kSettable are kept and the settable ones are replaced. For example,
    // stored HIDDEN plus FILE_ATTRIBUTE_SPARSE_FILE with READONLY asked gives SPARSE_FILE plus
    // READONLY.
    const DWORD kept = standin::storedAttributes(linuxPath) & ~kSettable;
    if (!standin::storeAttributes(linuxPath, kept | (attributes & kSettable))) {
        SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : standin::win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
