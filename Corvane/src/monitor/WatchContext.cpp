/*
 * Owns one watched folder's directory handle, together with the buffer and overlapped structure of
 * its asynchronous change read. arm starts a recursive read for name and last-write changes with
 * extended information, and close or the destructor releases the handle.
 */
#include "Corvane/src/monitor/WatchContext.h"

#include <cstring>

namespace {

// File and folder names, and last writes.
constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

} // namespace

WatchContext::WatchContext(const QString& watchedFolder)
    : folder(watchedFolder), folderWithSeparator(watchedFolder.endsWith('\\') ? watchedFolder : watchedFolder + '\\')
{
    std::memset(buffer, 0, sizeof(buffer));
}

WatchContext::~WatchContext()
{
    close();
}

void WatchContext::close()
{
    if (directory == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(directory);
    // Resetting the handle makes any later close, the destructor's included, return at once.
    directory = INVALID_HANDLE_VALUE;
}

bool WatchContext::arm()
{
    std::memset(buffer, 0, sizeof(buffer));
    std::memset(&overlapped, 0, sizeof(overlapped));
    return ReadDirectoryChangesExW(directory, buffer, kBufferSize, TRUE, kNotifyFilter, nullptr, &overlapped, nullptr,
                                   ReadDirectoryNotifyExtendedInformation) != FALSE;
}
