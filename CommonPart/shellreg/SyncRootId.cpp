/*
 * Builds and splits the '!'-joined names of sync-root entries and tells whether a provider name is
 * the program's own. formatSyncRootId and parseSyncRootId undo each other as long as the SID and
 * the user id hold no '!'.
 */
#include "CommonPart/shellreg/SyncRootId.h"

#include "CommonPart/constants/SharedConstants.h"

namespace shellreg {

std::wstring formatSyncRootId(const std::wstring& provider, const std::wstring& sid, const std::wstring& userId)
{
    return provider + L"!" + sid + L"!" + userId;
}

bool parseSyncRootId(const std::wstring& name, SyncRootId& id)
{
    const size_t last = name.rfind(L'!');
    if (last == std::wstring::npos || last == 0)
        return false;
    // last is above 0 here, so last - 1 cannot wrap. For example "A!B!S-1-5!u" gives provider
    // "A!B", SID "S-1-5" and user id "u". An empty provider or an empty user id is accepted.
    const size_t middle = name.rfind(L'!', last - 1);
    if (middle == std::wstring::npos)
        return false;
    id.provider = name.substr(0, middle);
    id.sid = name.substr(middle + 1, last - middle - 1);
    id.userId = name.substr(last + 1);
    return true;
}

bool isOwnProvider(const std::wstring& provider)
{
    const std::wstring customPrefix = kProviderName + L"-";
    // A bare "<kProviderName>-" with no folder name after it fails the size check.
    return provider == kProviderName ||
           (provider.size() > customPrefix.size() && provider.compare(0, customPrefix.size(), customPrefix) == 0);
}

} // namespace shellreg
