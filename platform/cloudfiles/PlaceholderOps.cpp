/*
 * Implements the cloud-files calls on Linux items: opening a protected handle, reading placeholder
 * info, and setting pin state, in-sync state, conversion, updates and reverting. Each call turns a
 * handle into a CloudItem, requires it to lie in a sync root, reads its PlaceholderState, changes
 * it and writes it back with writePlaceholderState. The calls that change state take an
 * ItemStateLock before the read and keep it through the store. Calls given a USN first check it
 * against the item and hand back the new one after storing. Flags, ranges or overlapped structures
 * these calls do not handle return E_NOTIMPL before anything is touched.
 */
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Handles.h"
#include "platform/base/LastError.h"
#include "platform/cloudfiles/CfApi.h"
#include "platform/cloudfiles/CloudRequests.h"
#include "platform/cloudfiles/FileContent.h"
#include "platform/cloudfiles/ItemAccess.h"
#include "platform/cloudfiles/ItemStateLock.h"
#include "platform/cloudfiles/PlaceholderCreation.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/files/FileObject.h"
#include "platform/files/FileTimes.h"
#include "platform/files/StoredAttributes.h"
#include "platform/journal/FileUsn.h"
#include "platform/paths/PathMapping.h"

namespace {

using standin::CloudItem;
using standin::PlaceholderState;

// The item of a handle, which must lie in a sync root.
HRESULT itemInRoot(HANDLE handle, CloudItem& item)
{
    // A failure from itemOfHandle is returned as it is.
    const HRESULT result = standin::itemOfHandle(handle, item);
    if (FAILED(result))
        return result;
    // The root record itself is not used; only whether rootOfItem finds a root decides the result.
    standin::SyncRootRecord root;
    return standin::rootOfItem(item, root);
}

// The item of a handle in a sync root, with the placeholder state it carries now. A caller that
// changes the state passes the lock it then holds until the state is stored.
HRESULT itemInRootWithState(HANDLE handle, CloudItem& item, PlaceholderState& state,
                            standin::ItemStateLock* lock = nullptr)
{
    const HRESULT result = itemInRoot(handle, item);
    if (FAILED(result))
        return result;
    if (lock != nullptr)
        lock->hold(item.fd);
    state = standin::readPlaceholderState(item.fd);
    // Reading the state has no failure path here: for an item that is not a placeholder,
    // placeholder is false in the state it returns.
    return result;
}

// The same for an item that must be a placeholder (else ERROR_NOT_A_CLOUD_FILE).
HRESULT placeholderInRoot(HANDLE handle, CloudItem& item, PlaceholderState& state,
                          standin::ItemStateLock* lock = nullptr)
{
    const HRESULT result = itemInRootWithState(handle, item, state, lock);
    if (FAILED(result))
        return result;
    return state.placeholder ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE);
}

HRESULT storeState(int fd, const PlaceholderState& state)
{
    // The error comes from the errno that writePlaceholderState left behind.
    return standin::writePlaceholderState(fd, state) ? S_OK : standin::hresultFromErrno(errno);
}

// A call given a USN (not 0) acts only while the item still has it: a change by anyone since
// the caller read it refuses the call and leaves the item as it is.
HRESULT checkUsn(int fd, const USN* usn)
{
    // A null or zero USN skips the check. Example: a caller that read USN 500 while the item now
    // has 512 gets ERROR_CLOUD_FILE_NOT_IN_SYNC.
    if (usn == nullptr || *usn == 0 || standin::fileUsnOf(fd) == *usn)
        return S_OK;
    return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_IN_SYNC);
}

// Stores the state and hands back the item's USN after the call.
HRESULT storeStateWithUsn(int fd, const PlaceholderState& state, USN* usn)
{
    // The USN is read only after a successful store, so it includes this call's own change; on
    // failure *usn is left as it was.
    const HRESULT result = storeState(fd, state);
    if (SUCCEEDED(result) && usn != nullptr)
        *usn = standin::fileUsnOf(fd);
    return result;
}

HRESULT takeIdentity(LPCVOID identity, DWORD length, PlaceholderState& state)
{
    // The length is checked before the pointer. A length of 0 with a null pointer is accepted and
    // clears the identity.
    if (length > standin::kMaxIdentityBytes)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_METADATA_TOO_LARGE);
    if (length > 0 && identity == nullptr)
        return E_INVALIDARG;
    const auto* bytes = static_cast<const BYTE*>(identity);
    state.identity.assign(bytes, bytes + length);
    return S_OK;
}

timespec timeOrOmit(const LARGE_INTEGER& ticks)
{
    // UTIME_OMIT makes futimens leave that time alone: with only the access time given, the write
    // time stays.
    if (ticks.QuadPart == 0)
        return timespec{0, UTIME_OMIT};
    return standin::timespecFromFileTime(standin::fileTimeFromTicks(static_cast<std::uint64_t>(ticks.QuadPart)));
}

// Applies the size of placeholder metadata to a file. A size of 0 empties the file, hydrated or
// not; a hydrated file keeps its data for any other size, which applies at its next dehydration.
HRESULT applySize(const CloudItem& item, LONGLONG fileSize, PlaceholderState& state, bool& dataChanged)
{
    if (fileSize < 0)
        return E_INVALIDARG;
    const auto size = static_cast<std::uint64_t>(fileSize);
    // An item that already has size 0 needs no work here. Hydrated data is marked present after it
    // is emptied.
    if (size == 0 && item.size != 0) {
        if (!standin::dropFileData(item.fd, 0) || (!state.dehydrated && !standin::markDataPresent(item.fd)))
            return standin::hresultFromErrno(errno);
        dataChanged = true;
    } else if (size > 0 && state.dehydrated && size != item.size) {
        if (!standin::dropFileData(item.fd, size))
            return standin::hresultFromErrno(errno);
        dataChanged = true;
    }
    // The logical size is recorded on every success, and dataChanged is set only when dropFileData
    // ran.
    state.logicalSize = size;
    return S_OK;
}

// Applies placeholder metadata: the size, and the times that are not zero.
HRESULT applyMetadata(const CloudItem& item, const CF_FS_METADATA& meta, PlaceholderState& state, bool& dataChanged)
{
    const auto& basic = meta.BasicInfo;
    // A folder has no data size, so its FileSize is ignored.
    if (!item.directory) {
        const HRESULT sized = applySize(item, meta.FileSize.QuadPart, state, dataChanged);
        if (FAILED(sized))
            return sized;
    }
    if (basic.LastAccessTime.QuadPart != 0 || basic.LastWriteTime.QuadPart != 0) {
        const timespec times[2] = {timeOrOmit(basic.LastAccessTime), timeOrOmit(basic.LastWriteTime)};
        if (::futimens(item.fd, times) != 0)
            return standin::hresultFromErrno(errno);
        // A transfer of the file that runs puts this time back at its end, not the one before.
        if (basic.LastWriteTime.QuadPart != 0 && standin::moveOwnTransferTime(item.inode, times[1]) &&
            state.transfer.present())
            state.transfer.writeTime = times[1];
    }
    // The creation time is stored apart from the others, because futimens sets only the access and
    // write times.
    if (basic.CreationTime.QuadPart != 0 &&
        !standin::storeCreationTime(item.fd, standin::fileTimeFromTicks(static_cast<std::uint64_t>(basic.CreationTime.QuadPart))))
        return standin::hresultFromErrno(errno);
    return S_OK;
}

// Whether the handle's item is in sync, told from its metadata where that settles it; a question
// that takes the data (the print of a touched file) opens the handle for it.
bool inSyncOfHandle(HANDLE handle, const CloudItem& metadataItem, const PlaceholderState& state)
{
    // Without a stored fingerprint an item is never reported in sync, whatever the inSync flag
    // says.
    if (!state.placeholder || !state.inSync || state.fingerprint.empty())
        return false;
    // The metadata descriptor settles the common cases. When it does not, a failure to open the
    // handle's item counts as not in sync.
    if (standin::settledInSync(metadataItem.fd, state))
        return true;
    CloudItem item;
    return SUCCEEDED(standin::itemOfHandle(handle, item)) && standin::effectiveInSync(item.fd, state);
}

} // namespace

HRESULT CfOpenFileWithOplock(LPCWSTR filePath, CF_OPEN_FILE_FLAGS flags, HANDLE* protectedHandle)
{
    // The handle is set to INVALID_HANDLE_VALUE once the pointer is known good, so every later
    // failure leaves it in that state.
    if (protectedHandle == nullptr || filePath == nullptr)
        return E_INVALIDARG;
    *protectedHandle = INVALID_HANDLE_VALUE;
    if (flags != CF_OPEN_FILE_FLAG_NONE)
        return E_NOTIMPL;
    const std::string linuxPath = standin::toLinuxPath(filePath);
    // An empty result means the path did not map to a Linux path.
    if (linuxPath.empty())
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // The item is opened for its data only when a call needs that: a question about the
    // placeholder itself never waits for the filter, as no open of a placeholder waits for its
    // provider.
    const int fd = ::open(linuxPath.c_str(), O_PATH | O_CLOEXEC);
    // ENOENT is mapped by hand to ERROR_FILE_NOT_FOUND; other errors go through
    // win32ErrorFromErrno.
    if (fd < 0)
        return HRESULT_FROM_WIN32(errno == ENOENT ? ERROR_FILE_NOT_FOUND : standin::win32ErrorFromErrno(errno));
    struct stat st {};
    // An O_PATH descriptor grants no read access, so faccessat with AT_EMPTY_PATH checks
    // readability before any handle is handed out. errno is saved before close can change it.
    if (::fstat(fd, &st) != 0 || ::faccessat(fd, "", R_OK, AT_EMPTY_PATH) != 0) {
        const int err = errno;
        ::close(fd);
        return HRESULT_FROM_WIN32(standin::win32ErrorFromErrno(err));
    }
    *protectedHandle = standin::registerHandle(
        standin::FileObject::deferred(fd, O_RDONLY | O_NONBLOCK, linuxPath, 0, S_ISDIR(st.st_mode)));
    return S_OK;
}

void CfCloseHandle(HANDLE fileHandle)
{
    // A protected handle is a registered handle like any other, so CloseHandle releases it.
    CloseHandle(fileHandle);
}

HRESULT CfGetPlaceholderInfo(HANDLE fileHandle, CF_PLACEHOLDER_INFO_CLASS infoClass, PVOID infoBuffer,
                             DWORD infoBufferLength, DWORD* returnedLength)
{
    // Only the basic info class is produced.
    if (infoClass != CF_PLACEHOLDER_INFO_BASIC)
        return E_NOTIMPL;
    CloudItem item;
    // The metadata item is enough for every field below; the data is opened only if inSyncOfHandle
    // needs it.
    HRESULT result = standin::metadataItemOfHandle(fileHandle, item);
    if (FAILED(result))
        return result;
    const PlaceholderState state = standin::readPlaceholderState(item.fd);
    if (!state.placeholder)
        return HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE);
    // A damaged state is reported before the buffer is checked, so even a small buffer gets
    // ERROR_CLOUD_FILE_METADATA_CORRUPT.
    if (state.damaged)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_METADATA_CORRUPT);
    // The header is every byte before the identity: a buffer shorter than that fails even when the
    // identity is empty.
    const DWORD header = offsetof(CF_PLACEHOLDER_BASIC_INFO, FileIdentity);
    if (infoBuffer == nullptr || infoBufferLength < header)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    auto* info = static_cast<CF_PLACEHOLDER_BASIC_INFO*>(infoBuffer);
    info->PinState = static_cast<CF_PIN_STATE>(state.pin);
    info->InSyncState = inSyncOfHandle(fileHandle, item, state) ? CF_IN_SYNC_STATE_IN_SYNC : CF_IN_SYNC_STATE_NOT_IN_SYNC;
    info->FileId.QuadPart = static_cast<LONGLONG>(item.inode);
    standin::SyncRootRecord root;
    // A failed root lookup gives a SyncRootFileId of 0 rather than an error.
    info->SyncRootFileId.QuadPart = SUCCEEDED(standin::rootOfItem(item, root)) ? static_cast<LONGLONG>(root.rootInode) : 0;
    // The full identity length is reported even when less is copied, so a caller can size its next
    // buffer.
    info->FileIdentityLength = static_cast<ULONG>(state.identity.size());
    // Example: with a 10-byte identity and a buffer of header plus 4 bytes, 4 bytes are copied,
    // returnedLength is header plus 4, and the call returns ERROR_MORE_DATA.
    const DWORD room = infoBufferLength - header;
    const DWORD copied = std::min<DWORD>(room, static_cast<DWORD>(state.identity.size()));
    if (copied > 0)
        std::memcpy(info->FileIdentity, state.identity.data(), copied);
    if (returnedLength != nullptr)
        *returnedLength = header + copied;
    return copied < state.identity.size() ? HRESULT_FROM_WIN32(ERROR_MORE_DATA) : S_OK;
}

HRESULT CfSetPinState(HANDLE fileHandle, CF_PIN_STATE pinState, CF_SET_PIN_FLAGS pinFlags, LPOVERLAPPED overlapped)
{
    // Only the default flag and synchronous calls are handled.
    if (pinFlags != CF_SET_PIN_FLAG_NONE || overlapped != nullptr)
        return E_NOTIMPL;
    // Values past CF_PIN_STATE_INHERIT are rejected before the item is looked up.
    if (pinState > CF_PIN_STATE_INHERIT)
        return E_INVALIDARG;
    CloudItem item;
    PlaceholderState state;
    standin::ItemStateLock lock;
    const HRESULT result = itemInRootWithState(fileHandle, item, state, &lock);
    if (FAILED(result))
        return result;
    // A plain item keeps its pin state too, without becoming a placeholder.
    state.pin = pinState;
    const HRESULT stored = storeState(item.fd, state);
    // The pin state is shown only after it was stored. If showing it fails, the stored pin stays
    // and the error is returned.
    if (SUCCEEDED(stored) && !standin::showPinState(item.fd, pinState))
        return standin::hresultFromErrno(errno);
    return stored;
}

HRESULT CfSetInSyncState(HANDLE fileHandle, CF_IN_SYNC_STATE inSyncState, CF_SET_IN_SYNC_FLAGS inSyncFlags,
                         USN* inSyncUsn)
{
    if (inSyncFlags != CF_SET_IN_SYNC_FLAG_NONE)
        return E_NOTIMPL;
    // Only the two definite states can be set.
    if (inSyncState != CF_IN_SYNC_STATE_IN_SYNC && inSyncState != CF_IN_SYNC_STATE_NOT_IN_SYNC)
        return E_INVALIDARG;
    CloudItem item;
    PlaceholderState state;
    standin::ItemStateLock lock;
    // The USN is checked after the lock is taken and the state read, so the check and the store
    // happen under the same lock.
    HRESULT result = placeholderInRoot(fileHandle, item, state, &lock);
    if (SUCCEEDED(result))
        result = checkUsn(item.fd, inSyncUsn);
    if (FAILED(result))
        return result;
    // The in-sync mark is set, the item's place is recorded from the path it was opened by, and
    // then both are stored together with the new USN.
    standin::setInSync(item.fd, state, inSyncState == CF_IN_SYNC_STATE_IN_SYNC);
    standin::keepNamedPlace(item.fd, state, item.openedPath);
    return storeStateWithUsn(item.fd, state, inSyncUsn);
}

HRESULT CfCreatePlaceholders(LPCWSTR baseDirectoryPath, CF_PLACEHOLDER_CREATE_INFO* placeholderArray,
                             DWORD placeholderCount, CF_CREATE_FLAGS createFlags, DWORD* entriesProcessed)
{
    if (createFlags != CF_CREATE_FLAG_NONE)
        return E_NOTIMPL;
    // A null array is allowed only with a count of 0.
    if (baseDirectoryPath == nullptr || (placeholderCount > 0 && placeholderArray == nullptr))
        return E_INVALIDARG;
    standin::OwnedItem folder;
    // The base folder must open, be a directory and lie in a sync root before any entry is made.
    HRESULT result = folder.open(baseDirectoryPath);
    if (FAILED(result))
        return result;
    if (!folder.item().directory)
        return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    standin::SyncRootRecord root;
    result = standin::rootOfItem(folder.item(), root);
    if (FAILED(result))
        return result;
    DWORD processed = 0;
    result = standin::createPlaceholderEntries(folder.item().linuxPath, placeholderArray, placeholderCount, processed);
    // The processed count is handed back even when an entry failed, and the pointer for it is
    // optional.
    if (entriesProcessed != nullptr)
        *entriesProcessed = processed;
    return result;
}

HRESULT CfConvertToPlaceholder(HANDLE fileHandle, LPCVOID fileIdentity, DWORD fileIdentityLength,
                               CF_CONVERT_FLAGS convertFlags, USN* convertUsn, LPOVERLAPPED overlapped)
{
    const DWORD known = CF_CONVERT_FLAG_MARK_IN_SYNC | CF_CONVERT_FLAG_ENABLE_ON_DEMAND_POPULATION;
    // Only these two flags are handled, and only synchronously.
    if ((convertFlags & ~known) || overlapped != nullptr)
        return E_NOTIMPL;
    CloudItem item;
    PlaceholderState state;
    standin::ItemStateLock lock;
    HRESULT result = itemInRootWithState(fileHandle, item, state, &lock);
    if (SUCCEEDED(result))
        result = checkUsn(item.fd, convertUsn);
    if (FAILED(result))
        return result;
    // The identity is replaced on each conversion, including an item that is already a
    // placeholder; a length of 0 clears it.
    result = takeIdentity(fileIdentity, fileIdentityLength, state);
    if (FAILED(result))
        return result;
    // Only a plain item starts as hydrated with its current size; an existing placeholder keeps
    // the size and dehydration it had.
    if (!state.placeholder) {
        state.dehydrated = false;
        state.logicalSize = item.size;
    }
    state.placeholder = true;
    // A folder's on-demand population follows the flag on each conversion, so converting again
    // without the flag turns it off.
    if (item.directory)
        state.onDemand = convertFlags & CF_CONVERT_FLAG_ENABLE_ON_DEMAND_POPULATION;
    // The in-sync mark is set or cleared from the flag, so converting without it leaves the item
    // not in sync.
    standin::setInSync(item.fd, state, convertFlags & CF_CONVERT_FLAG_MARK_IN_SYNC);
    standin::keepNamedPlace(item.fd, state, item.openedPath);
    return storeStateWithUsn(item.fd, state, convertUsn);
}

HRESULT CfUpdatePlaceholder(HANDLE fileHandle, const CF_FS_METADATA* fsMetadata, LPCVOID fileIdentity,
                            DWORD fileIdentityLength, const void* dehydrateRangeArray, DWORD dehydrateRangeCount,
                            CF_UPDATE_FLAGS updateFlags, USN* updateUsn, LPOVERLAPPED overlapped)
{
    const DWORD known = CF_UPDATE_FLAG_MARK_IN_SYNC | CF_UPDATE_FLAG_ENABLE_ON_DEMAND_POPULATION |
                        CF_UPDATE_FLAG_DISABLE_ON_DEMAND_POPULATION | CF_UPDATE_FLAG_REMOVE_PROPERTY;
    // Dehydrating ranges is not handled, so any range array or count is refused.
    if ((updateFlags & ~known) || dehydrateRangeArray != nullptr || dehydrateRangeCount != 0 || overlapped != nullptr)
        return E_NOTIMPL;
    // Asking to both enable and disable on-demand population is a contradiction and is rejected.
    if ((updateFlags & CF_UPDATE_FLAG_ENABLE_ON_DEMAND_POPULATION) && (updateFlags & CF_UPDATE_FLAG_DISABLE_ON_DEMAND_POPULATION))
        return E_INVALIDARG;
    CloudItem item;
    PlaceholderState state;
    standin::ItemStateLock lock;
    HRESULT result = placeholderInRoot(fileHandle, item, state, &lock);
    if (SUCCEEDED(result))
        result = checkUsn(item.fd, updateUsn);
    if (FAILED(result))
        return result;
    // The in-sync state is taken before any change, so the choice below compares against how the
    // item was before this call.
    const bool wasInSync = standin::effectiveInSync(item.fd, state);
    // A null identity with length 0 keeps the current identity; giving either one replaces it.
    if (fileIdentity != nullptr || fileIdentityLength != 0) {
        result = takeIdentity(fileIdentity, fileIdentityLength, state);
        if (FAILED(result))
            return result;
    }
    bool dataChanged = false;
    // Without metadata, the size and times stay as they are.
    if (fsMetadata != nullptr) {
        result = applyMetadata(item, *fsMetadata, state, dataChanged);
        if (FAILED(result))
            return result;
    }
    // On-demand population applies only to folders; for a file these flags are accepted and
    // ignored.
    if (item.directory && (updateFlags & CF_UPDATE_FLAG_ENABLE_ON_DEMAND_POPULATION))
        state.onDemand = true;
    if (item.directory && (updateFlags & CF_UPDATE_FLAG_DISABLE_ON_DEMAND_POPULATION))
        state.onDemand = false;
    if (updateFlags & CF_UPDATE_FLAG_REMOVE_PROPERTY)
        state.properties.clear();
    // The stand-in's own changes keep an item in sync; an item changed by others stays out.
    if ((updateFlags & CF_UPDATE_FLAG_MARK_IN_SYNC) || (wasInSync && dataChanged))
        standin::setInSync(item.fd, state, true);
    else if (wasInSync)
        standin::refreshFingerprint(item.fd, state);
    // As in the other calls, the item's place is recorded from its opened path before the state is
    // stored with its USN.
    standin::keepNamedPlace(item.fd, state, item.openedPath);
    return storeStateWithUsn(item.fd, state, updateUsn);
}

HRESULT CfRevertPlaceholder(HANDLE fileHandle, CF_REVERT_FLAGS revertFlags, LPOVERLAPPED overlapped)
{
    // Only the default flag and synchronous calls are handled.
    if (revertFlags != CF_REVERT_FLAG_NONE || overlapped != nullptr)
        return E_NOTIMPL;
    CloudItem item;
    PlaceholderState state;
    HRESULT result = placeholderInRoot(fileHandle, item, state);
    if (FAILED(result))
        return result;
    // A dehydrated file is first fetched, as an open would; when that fails nothing changes.
    if (state.dehydrated) {
        result = standin::CloudRequests::fetchData(item, false);
        if (FAILED(result))
            return result;
    }
    // The cloud attributes are cleared before the state is reset; if clearing fails, the stored
    // state is left as it was.
    if (!standin::clearCloudAttributes(item.fd))
        return standin::hresultFromErrno(errno);
    // The stored state is replaced by a default one, so the identity, pin and in-sync marks all go
    // with it.
    return storeState(item.fd, PlaceholderState{});
}
