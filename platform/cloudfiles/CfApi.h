// The Cloud Files calls of the stand-in: sync-root registration, connections with callbacks,
// placeholders, hydration and dehydration.
//
// How the stand-in keeps the platform's state:
// - Registrations live in the machine root ("cloudfiles/registrations.json") and are seen by
//   every process; connections belong to the process that made them (one per root on the
//   machine, held by a lock file, so a second connection anywhere fails).
// - The placeholder state of an item (identity, in-sync flag, pin state, dehydrated flag,
//   on-demand population, custom item properties) is an extended attribute of the item itself,
//   so it follows the item through renames and is gone with it. A copy is a new item.
// - Registrations do not nest: a folder inside or around a registered root is refused. A root
//   is unregistered only while no provider (of any process) is connected to it; its items then
//   become plain items (hydrated files, populated folders) or are deleted (dehydrated files,
//   folders awaiting population, the latter only when nothing of the user's is left in them).
// - In sync is the stored flag AND an unchanged fingerprint (inode, size, write time, parent
//   folder, name; folders without size and time). The stand-in refreshes the fingerprint after
//   its own changes; a write, rename or move by anyone else reads as not in sync. A change of
//   the write time alone keeps in sync when the data still matches a print of it taken when the
//   item was marked in sync (the print is read only when the write time differs). A rename by
//   the connected engine keeps the state only when the engine reports it
//   (standin::keepInSyncAfterOwnMove), because nothing here sees who renamed an item, and only
//   for an item in sync where it was moved from (not one another program moved there).
// - The update, convert and in-sync calls given a USN (not 0) act only while the item still has
//   that USN (FSCTL_READ_FILE_USN_DATA, platform/journal/FileUsn.h), else they fail with
//   ERROR_CLOUD_FILE_NOT_IN_SYNC and change nothing; they hand back the item's USN after them.
//   The compare is made before the call's own changes, not atomically with them: a write in
//   the microseconds between is not seen.
// - Pin states show in the attributes as FILE_ATTRIBUTE_PINNED and FILE_ATTRIBUTE_UNPINNED.
// - A provider's failure status of the cloud-file family reaches the waiting program as the
//   matching ERROR_CLOUD_FILE_* code; any other failure as ERROR_CLOUD_FILE_UNSUCCESSFUL.
// - A dehydrated file is a sparse file of its logical size with its times kept; it reports
//   FILE_ATTRIBUTE_SPARSE_FILE and FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS.
// - Callbacks run on threads of the stand-in, never on the caller's, several at once. A request
//   the provider leaves unanswered ends after the machine fact "cloudFilesRequestTimeoutMs"
//   (60000 when unset; counted from the provider's last valid work on any of its pending
//   requests: a range, a placeholder batch or a CfReportProviderProgress) with CANCEL_FETCH_DATA
//   (CF_CALLBACK_CANCEL_FLAG_IO_TIMEOUT).
//
// What the stand-in does not reproduce:
// - Opens, reads and folder listings by other programs are not intercepted (there is no kernel
//   filter): they are raised through the control socket of the connected process
//   (tools/cftool) or standin::CloudRequests. A write by another program is not held back.
// - A pin change does not hydrate or dehydrate by itself; PINNED, UNPINNED, EXCLUDED, INHERIT
//   and UNSPECIFIED are stored only. Hydration is always whole-file (FULL policy).
// - The print of a file's data for the in-sync check is approximate: for a file the stand-in
//   hydrated it is taken at the first in-sync check after the hydration (not on the transfer's
//   path), so a touch before any such check reads as a change; a data change that puts the
//   size and write time back is not seen at all.
// - While a transfer runs, the file's write time moves with each range; the times are put back
//   when the transfer ends (either way). In-sync checks of the providing process read the time
//   from before the transfer meanwhile; another process's check reads "not in sync" until the
//   transfer ends. Directory watches of this process do not report the transfer's writes, nor those of
//   a dehydration or a placeholder's creation; a write by another program right after one of
//   them is reported (the hiding holds only while the file looks as the stand-in left it).
// - Unregistration checks the connections once: a connection made in the same instant may
//   still see its root go. Hard links of a placeholder are not refused.
// - CfRevertPlaceholder on a dehydrated file fetches it first (as an open would); the request
//   time-out applies to that fetch as to any other.
// - FILE_BASIC_INFO.FileAttributes and ChangeTime of placeholder metadata are not applied.
// - File identities are kept up to 128 bytes (ERROR_CLOUD_FILE_METADATA_TOO_LARGE above).
// - Callback types other than FETCH_DATA, CANCEL_FETCH_DATA and FETCH_PLACEHOLDERS are accepted
//   in the table but never raised; flags and operations not listed in CfTypes.h give E_NOTIMPL.
// - Access rights and share modes of the handles passed in are not checked.
#pragma once

#include "platform/cloudfiles/CfTypes.h"

HRESULT CfRegisterSyncRoot(LPCWSTR syncRootPath, const CF_SYNC_REGISTRATION* registration,
                           const CF_SYNC_POLICIES* policies, CF_REGISTER_FLAGS registerFlags);
HRESULT CfUnregisterSyncRoot(LPCWSTR syncRootPath);
HRESULT CfGetSyncRootInfoByPath(LPCWSTR filePath, CF_SYNC_ROOT_INFO_CLASS infoClass, PVOID infoBuffer,
                                DWORD infoBufferLength, DWORD* returnedLength);

HRESULT CfConnectSyncRoot(LPCWSTR syncRootPath, const CF_CALLBACK_REGISTRATION* callbackTable,
                          LPCVOID callbackContext, CF_CONNECT_FLAGS connectFlags,
                          CF_CONNECTION_KEY* connectionKey);
HRESULT CfDisconnectSyncRoot(CF_CONNECTION_KEY connectionKey);
HRESULT CfQuerySyncProviderStatus(CF_CONNECTION_KEY connectionKey, CF_SYNC_PROVIDER_STATUS* providerStatus);

HRESULT CfOpenFileWithOplock(LPCWSTR filePath, CF_OPEN_FILE_FLAGS flags, HANDLE* protectedHandle);
void CfCloseHandle(HANDLE fileHandle);

HRESULT CfGetPlaceholderInfo(HANDLE fileHandle, CF_PLACEHOLDER_INFO_CLASS infoClass, PVOID infoBuffer,
                             DWORD infoBufferLength, DWORD* returnedLength);
HRESULT CfSetPinState(HANDLE fileHandle, CF_PIN_STATE pinState, CF_SET_PIN_FLAGS pinFlags, LPOVERLAPPED overlapped);
HRESULT CfSetInSyncState(HANDLE fileHandle, CF_IN_SYNC_STATE inSyncState, CF_SET_IN_SYNC_FLAGS inSyncFlags,
                         USN* inSyncUsn);

HRESULT CfCreatePlaceholders(LPCWSTR baseDirectoryPath, CF_PLACEHOLDER_CREATE_INFO* placeholderArray,
                             DWORD placeholderCount, CF_CREATE_FLAGS createFlags, DWORD* entriesProcessed);
HRESULT CfConvertToPlaceholder(HANDLE fileHandle, LPCVOID fileIdentity, DWORD fileIdentityLength,
                               CF_CONVERT_FLAGS convertFlags, USN* convertUsn, LPOVERLAPPED overlapped);
HRESULT CfUpdatePlaceholder(HANDLE fileHandle, const CF_FS_METADATA* fsMetadata, LPCVOID fileIdentity,
                            DWORD fileIdentityLength, const void* dehydrateRangeArray, DWORD dehydrateRangeCount,
                            CF_UPDATE_FLAGS updateFlags, USN* updateUsn, LPOVERLAPPED overlapped);
HRESULT CfRevertPlaceholder(HANDLE fileHandle, CF_REVERT_FLAGS revertFlags, LPOVERLAPPED overlapped);

HRESULT CfHydratePlaceholder(HANDLE fileHandle, LARGE_INTEGER startingOffset, LARGE_INTEGER length,
                             CF_HYDRATE_FLAGS hydrateFlags, LPOVERLAPPED overlapped);
HRESULT CfDehydratePlaceholder(HANDLE fileHandle, LARGE_INTEGER startingOffset, LARGE_INTEGER length,
                               CF_DEHYDRATE_FLAGS dehydrateFlags, LPOVERLAPPED overlapped);

HRESULT CfExecute(const CF_OPERATION_INFO* opInfo, CF_OPERATION_PARAMETERS* opParams);
HRESULT CfReportProviderProgress(CF_CONNECTION_KEY connectionKey, CF_TRANSFER_KEY transferKey,
                                 LARGE_INTEGER providerProgressTotal, LARGE_INTEGER providerProgressCompleted);
