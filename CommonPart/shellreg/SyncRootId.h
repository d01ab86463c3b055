// Sync-root ids: "<provider>!<SID>!<cloud user id>". The SID and the user id hold no '!', so
// the id is split at its last two; a provider name may hold any character.
#pragma once

#include <string>

namespace shellreg {

struct SyncRootId {
    std::wstring provider;
    std::wstring sid;
    std::wstring userId;
};

std::wstring formatSyncRootId(const std::wstring& provider, const std::wstring& sid, const std::wstring& userId);

// False when the name has fewer than two '!'.
bool parseSyncRootId(const std::wstring& name, SyncRootId& id);

// The main root's provider name or a custom folder's ("<provider>-<folder>").
bool isOwnProvider(const std::wstring& provider);

} // namespace shellreg
