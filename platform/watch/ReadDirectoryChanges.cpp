/*
 * Checks a read's handle, access, information class, filter and buffer, then finds or creates the
 * folder's watch and arms the read on it. The plain call is the extended one with the plain class.
 * An accepted read completes later on the port bound to the folder, never within the call, so
 * bytesReturned is only cleared.
 */
#include <cstdint>

#include "platform/base/LastError.h"
#include "platform/files/FileObject.h"
#include "platform/watch/CompletionPort.h"
#include "platform/watch/DirectoryWatch.h"
#include "platform/watch/WatchApi.h"

namespace {

BOOL failWith(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

} // namespace

BOOL ReadDirectoryChangesExW(HANDLE directory, LPVOID buffer, DWORD bufferLength, BOOL watchSubtree,
                             DWORD notifyFilter, LPDWORD bytesReturned, LPOVERLAPPED overlapped,
                             LPOVERLAPPED_COMPLETION_ROUTINE completionRoutine,
                             READ_DIRECTORY_NOTIFY_INFORMATION_CLASS informationClass)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    auto folder = standin::lookUpHandleAs<standin::FileObject>(directory);
    if (!folder)
        return FALSE;
    if (!folder->isDirectory())
        return failWith(ERROR_INVALID_PARAMETER);
    // Any one of the three access bits is enough.
    if (!(folder->access() & (FILE_LIST_DIRECTORY | GENERIC_READ | GENERIC_ALL)))
        return failWith(ERROR_ACCESS_DENIED);
    if (informationClass != ReadDirectoryNotifyInformation && informationClass != ReadDirectoryNotifyExtendedInformation)
        return failWith(ERROR_INVALID_PARAMETER);
    // 0x17F is the OR of the eight FILE_NOTIFY_CHANGE_* bits, so an empty filter or any other bit
    // is refused.
    if (notifyFilter == 0 || (notifyFilter & ~0x17Fu) != 0)
        return failWith(ERROR_INVALID_PARAMETER);
    // Records are written from the buffer's start with DWORD fields, so the buffer must be
    // DWORD-aligned.
    if (buffer == nullptr || reinterpret_cast<std::uintptr_t>(buffer) % sizeof(DWORD) != 0)
        return failWith(ERROR_INVALID_PARAMETER);
    // Only overlapped reads completing on a port.
    std::shared_ptr<standin::CompletionPort> port;
    ULONG_PTR key = 0;
    // A synchronous read, a completion routine or a handle with no port is each answered as not
    // implemented rather than invalid.
    if (overlapped == nullptr || completionRoutine != nullptr || !standin::boundPort(folder.get(), port, key))
        return failWith(ERROR_CALL_NOT_IMPLEMENTED);
    auto watch = standin::DirectoryWatch::of(folder, watchSubtree != FALSE, notifyFilter);
    // DirectoryWatch::of has set the last error already.
    if (!watch)
        return FALSE;
    // arm gives the final result; a second read while one is armed fails there.
    return watch->arm(standin::DirectoryWatch::ReadRequest{buffer, bufferLength, overlapped,
                                                           static_cast<int>(informationClass)});
}

BOOL ReadDirectoryChangesW(HANDLE directory, LPVOID buffer, DWORD bufferLength, BOOL watchSubtree,
                           DWORD notifyFilter, LPDWORD bytesReturned, LPOVERLAPPED overlapped,
                           LPOVERLAPPED_COMPLETION_ROUTINE completionRoutine)
{
    return ReadDirectoryChangesExW(directory, buffer, bufferLength, watchSubtree, notifyFilter, bytesReturned,
                                   overlapped, completionRoutine, ReadDirectoryNotifyInformation);
}
