// The one place of the sync program that calls the Cloud Files API for sync-root registration
// and single placeholders. Paths are UTF-8 Windows-form text. Every call on an item opens the
// item afresh and closes it right after; failures are answered by the result and one
// error-level line; nothing throws.
#pragma once

#include <string>
#include <vector>

#include "Corvane/src/cloudfiles/PlaceholderHandle.h"
#include "Corvane/src/cloudfiles/PlaceholderInfo.h"
#include "Corvane/src/model/FileInfo.h"
#include "platform/win32.h"

namespace CloudFiles {

// Items.
PlaceholderHandle openPlaceholder(const std::string& path);
PlaceholderInfo getPlaceholderInfo(const std::string& path);
// The same for an existing item whose attributes the caller has just read (a folder search's).
PlaceholderHandle openPlaceholder(const std::string& path, DWORD attributes);
PlaceholderInfo getPlaceholderInfo(const std::string& path, DWORD attributes);
// In sync and with a non-zero identity.
bool isInSyncPlaceholder(const std::string& path);
// The cloud id a placeholder's identity names; 0 for no placeholder or a short identity.
std::int64_t placeholderFileId(const std::string& path);
// The cloud id of the folder that holds the path: a sync folder's id, 0 in the cache path
// itself, else the identity of the folder's placeholder (0 without one).
std::int64_t parentFolderId(const std::string& path);
// The item's USN now; 0 (with a line) when it cannot be read.
std::int64_t fileUsn(const std::string& path);
// CF_PIN_STATE_EXCLUDED when the path is no placeholder.
CF_PIN_STATE getPinState(const std::string& path);
bool setPinState(const std::string& path, CF_PIN_STATE pinState, CF_SET_PIN_FLAGS flags);

// Placeholders, each in sync with the record's cloud identity afterwards. Folders get on-demand
// population as the caller says.
HRESULT createPlaceholder(const std::string& parentPath, const fileInfo_t& info, bool onDemandPopulation);
// The same for many items of one folder in one call; each item's result, in order.
std::vector<HRESULT> createPlaceholders(const std::string& parentPath, const std::vector<fileInfo_t>& infos,
                                        bool onDemandPopulation);
// A usn (not 0) marks the item only while it still has that USN: an item changed since is left
// as it is, with a line, and the call answers false.
bool convertToPlaceholder(const std::string& path, const fileInfo_t& info, bool onDemandPopulation,
                          std::int64_t usn = 0);
bool updatePlaceholder(const std::string& path, const fileInfo_t& info, bool onDemandPopulation,
                       std::int64_t usn = 0);
bool updatePopulation(const std::string& folderPath, std::int64_t fileId, bool onDemandPopulation);
HRESULT revertPlaceholder(const std::string& path);

// Contents.
bool hydratePlaceholder(const std::string& path);
bool dehydratePlaceholder(const std::string& path);
// False also when the attributes cannot be read.
bool isDehydrated(const std::string& path);
// Takes a placeholder out of sync, its bytes and identity kept; false (with a line) when it
// could not be.
bool markNotInSync(const std::string& path);
// Takes the item out of sync and queues its custom Explorer state; nothing while no provider
// runs or when the path does not exist.
void markNotSupported(const std::string& path, int stateId, const std::string& text, int icon);

// Sync roots.
HRESULT registerSyncRoot(const std::string& syncRootPath, bool alwaysFull);
// Whether the platform removed the registration.
bool unregisterSyncRoot(const std::string& syncRootPath);
// Always S_OK; isRoot tells whether the path is a registered sync root.
HRESULT isSyncRoot(const std::wstring& path, bool& isRoot);
CF_SYNC_PROVIDER_STATUS querySyncProviderStatus(CF_CONNECTION_KEY connectionKey);

} // namespace CloudFiles
