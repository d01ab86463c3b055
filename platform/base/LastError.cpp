/*
 * Keeps the last-error code per thread and turns errno values into Win32 codes; the
 * setLastErrorFromErrno helpers do both at once and return the code.
 */
#include "platform/base/LastError.h"

#include <cerrno>

namespace {
// Each thread sees only its own code, starting at ERROR_SUCCESS.
thread_local DWORD tlsLastError = ERROR_SUCCESS;
}

DWORD GetLastError()
{
    return tlsLastError;
}

void SetLastError(DWORD code)
{
    tlsLastError = code;
}

namespace standin {

DWORD win32ErrorFromErrno(int err)
{
    // Several errno values share one code: EACCES, EPERM and EROFS all give ERROR_ACCESS_DENIED.
    // Any value not listed gives ERROR_GEN_FAILURE, the same as EIO.
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EISDIR: return ERROR_DIRECTORY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EPIPE:
    case ECONNRESET: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_GEN_FAILURE;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

DWORD setLastErrorFromErrno(int err)
{
    DWORD code = win32ErrorFromErrno(err);
    SetLastError(code);
    return code;
}

DWORD setLastErrorFromErrno()
{
    // Reads errno at the call, so this must run before anything else can change errno.
    return setLastErrorFromErrno(errno);
}

} // namespace standin
