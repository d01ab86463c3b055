// The sync-root entries under SyncRootManager and their look-ups.
#include "CommonPart/shellreg/WindowsShellExtensions.h"

#include <any>
#include <memory>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/ConfigText.h"
#include "CommonPart/shellreg/SyncRootId.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"

namespace {

// The resource id that getResourceRef turns into each entry's IconResource value.
constexpr int kIconResourceId = 104;
// Written unchanged as each entry's Flags DWORD.
constexpr unsigned int kSyncRootFlags = 0x262;

using NameFilter = std::function<bool(const shellreg::SyncRootId& id)>;

// Key path of one entry relative to HKEY_LOCAL_MACHINE, for example kSyncRootManagerKey +
// "\\P!S-1-5-21-1!u7".
std::wstring entryKey(const std::wstring& name)
{
    return kSyncRootManagerKey + L"\\" + name;
}

// The root path of an entry for the SID; empty for a missing, non-text or empty value.
std::wstring rootOf(const std::wstring& name, const std::wstring& sid)
{
    // UserSyncRoots holds one value per Windows user, named by the SID and holding that user's
    // root path. The pointer form of any_cast gives null for a value of another type, such as a
    // DWORD, instead of throwing.
    const std::any value = getRegValue(HKEY_LOCAL_MACHINE, entryKey(name) + L"\\UserSyncRoots", sid);
    const auto* text = std::any_cast<std::wstring>(&value);
    return text != nullptr ? *text : std::wstring();
}

// The names of the entries whose id passes the filter, in walk order.
std::vector<std::wstring> collectEntries(const NameFilter& filter)
{
    std::vector<std::wstring> names;
    // Subkey names that do not split into a sync-root id (fewer than two '!') are dropped before
    // the filter is asked.
    enumRegSubKeys(HKEY_LOCAL_MACHINE, kSyncRootManagerKey, [&](HKEY, const std::wstring& name) {
        shellreg::SyncRootId id;
        if (shellreg::parseSyncRootId(name, id) && filter(id))
            names.push_back(name);
    });
    return names;
}

std::vector<std::wstring> allEntries()
{
    // Unlike collectEntries, this keeps every subkey name, including other providers' names and
    // names that do not split. appendRoots later keeps only the entries that list a root for the
    // SID.
    std::vector<std::wstring> names;
    enumRegSubKeys(HKEY_LOCAL_MACHINE, kSyncRootManagerKey,
                   [&](HKEY, const std::wstring& name) { names.push_back(name); });
    return names;
}

NameFilter currentUserFilter(const std::wstring& sid, const std::wstring& userId)
{
    // The SID and user id are captured by value because the filter is called after this function
    // returns.
    return [sid, userId](const shellreg::SyncRootId& id) {
        return shellreg::isOwnProvider(id.provider) && id.sid == sid && id.userId == userId;
    };
}

void appendRoots(const std::vector<std::wstring>& names, const std::wstring& sid, std::list<std::wstring>& roots)
{
    // Entries with no root for this SID add nothing, so the list can be shorter than names while
    // keeping its order.
    for (const auto& name : names) {
        std::wstring root = rootOf(name, sid);
        if (!root.empty())
            roots.push_back(std::move(root));
    }
}

std::wstring lookUpRoot(const std::wstring& provider, const std::wstring& sid)
{
    // Reads exactly one entry, the one named from the provider, the SID and the configured cloud
    // user id. It is empty when the base key, the SID or that entry's root is missing.
    if (!regKeyExists(HKEY_LOCAL_MACHINE, kSyncRootManagerKey) || sid.empty())
        return {};
    const std::wstring userId = shellreg::configText(kUserIdKey);
    return rootOf(shellreg::formatSyncRootId(provider, sid, userId), sid);
}

} // namespace

std::wstring WindowsShellExtensions::getCurrentUserSid()
{
    HANDLE token = nullptr;
    // Prefers the thread's token, so an impersonating thread reports the impersonated user. The
    // process token is tried only when the thread has no token; any other failure is logged.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        token = nullptr;
        if (GetLastError() != ERROR_NO_TOKEN)
            spdlog::error("OpenThreadToken failed");
        else if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            token = nullptr;
            spdlog::error("OpenProcessToken failed");
        }
    }
    DWORD size = 0;
    std::vector<BYTE> information;
    bool read = false;
    // The first call only learns the size and is expected to fail with ERROR_INSUFFICIENT_BUFFER;
    // the second call fills the buffer.
    if (!GetTokenInformation(token, TokenUser, nullptr, 0, &size) && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
        size > 0) {
        information.resize(size);
        read = GetTokenInformation(token, TokenUser, information.data(), size, &size) != FALSE;
    }
    // The token can be closed before the conversion because the TOKEN_USER and the SID it points
    // to sit in the copied buffer.
    if (token != nullptr)
        CloseHandle(token);
    if (!read) {
        spdlog::error("GetTokenInformation failed");
        return {};
    }
    LPWSTR text = nullptr;
    // ConvertSidToStringSidW allocates the text, such as "S-1-5-21-...", with LocalAlloc, hence
    // the LocalFree after copying it.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(information.data())->User.Sid, &text))
        return {};
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

bool WindowsShellExtensions::registerSyncRootManager(const std::wstring& providerName, const std::wstring& rootPath)
{
    const std::wstring icon = getResourceRef(kIconResourceId);
    const std::wstring sid = getCurrentUserSid();
    if (sid.empty()) {
        spdlog::error("[Reg] Write SyncRootManager Failed. WindowsSid is empty.");
        return false;
    }
    const std::wstring userId = shellreg::configText(kUserIdKey);
    // For example provider "P", SID "S-1-5-21-1" and user "u7" give "P!S-1-5-21-1!u7". An empty
    // user id still gives a name, one that ends in '!'.
    const std::wstring id = shellreg::formatSyncRootId(providerName, sid, userId);
    if (userId.empty())
        spdlog::warn("[Reg] The cloud user id is empty; no look-up finds this entry.{}", wideToUtf8(id));
    const std::wstring key = entryKey(id);
    // The && chain stops at the first failing write. The root path goes into UserSyncRoots under a
    // value named by the SID, which is where rootOf reads it back.
    const bool written =
        setRegValue(HKEY_LOCAL_MACHINE, key, L"Flags", REG_DWORD, kSyncRootFlags) &&
        setRegValue(HKEY_LOCAL_MACHINE, key, L"DisplayNameResource", REG_EXPAND_SZ, kProductName) &&
        setRegValue(HKEY_LOCAL_MACHINE, key, L"IconResource", REG_EXPAND_SZ, icon) &&
        setRegValue(HKEY_LOCAL_MACHINE, key + L"\\UserSyncRoots", sid, REG_SZ, rootPath) &&
        setRegValue(HKEY_LOCAL_MACHINE, key, L"ThumbnailProvider", REG_SZ, kProviderGuid);
    if (!written) {
        spdlog::error("[Reg] Write SyncRootManager Failed. {}", wideToUtf8(id));
        // Deleting the whole key on failure leaves no partly written entry behind.
        deleteRegTree(HKEY_LOCAL_MACHINE, key);
        return false;
    }
    spdlog::critical("[Reg] Write SyncRootManager successfully.{}", wideToUtf8(id));
    return true;
}

bool WindowsShellExtensions::unregisterSyncRootManager(const std::wstring& rootPath, const std::wstring& providerName)
{
    // Returns true when the base key is absent and false when the SID cannot be read.
    if (!regKeyExists(HKEY_LOCAL_MACHINE, kSyncRootManagerKey))
        return true;
    const std::wstring sid = getCurrentUserSid();
    if (sid.empty())
        return false;
    // Matches the provider exactly and the SID, with any cloud user id.
    const auto names = collectEntries([&](const shellreg::SyncRootId& id) {
        return id.provider == providerName && id.sid == sid;
    });
    // Without the base key there is nothing to remove; an entry that does not match is a failure.
    bool matched = false;
    bool everyRemoval = true;
    for (const auto& name : names) {
        // Only entries whose root for this SID equals rootPath exactly, including case and
        // separators, are removed.
        if (rootOf(name, sid) != rootPath)
            continue;
        matched = true;
        const bool removed = deleteRegTree(HKEY_LOCAL_MACHINE, entryKey(name));
        if (removed)
            spdlog::critical("[Reg] Delete SyncRootManager successfully.{}", wideToUtf8(name));
        else
            spdlog::error("[Reg] Delete SyncRootManager failed.{}", wideToUtf8(name));
        // A failed removal does not stop the loop; the remaining matches are still tried.
        everyRemoval = everyRemoval && removed;
    }
    // True only when at least one entry matched and every matched removal succeeded. When no entry
    // matches, the result is false.
    return matched && everyRemoval;
}

bool WindowsShellExtensions::isSyncRootRegistered()
{
    const std::wstring sid = getCurrentUserSid();
    if (sid.empty())
        return false;
    const std::wstring userId = shellreg::configText(kUserIdKey);
    HKEY key = nullptr;
    // Only the key's existence is checked, in the 64-bit registry view; none of its values are
    // read.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, entryKey(shellreg::formatSyncRootId(kProviderName, sid, userId)).c_str(), 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::wstring WindowsShellExtensions::getCurrentUidSyncRoot()
{
    return lookUpRoot(kProviderName, getCurrentUserSid());
}

std::wstring WindowsShellExtensions::getSyncRootBySuffix(const std::wstring& folderName)
{
    // Builds the custom-folder provider "<kProviderName>-<folderName>", the form isOwnProvider
    // accepts. For example folder "Docs" reads the entry whose provider is kProviderName +
    // "-Docs".
    return lookUpRoot(kProviderName + L"-" + folderName, getCurrentUserSid());
}

void WindowsShellExtensions::getCurrentUidSyncRootAbsolutePath(std::list<std::wstring>& roots)
{
    // Gives the same roots that walkCurrentUidSyncRoot visits, in registry walk order. The list is
    // appended to, not cleared.
    walkCurrentUidSyncRoot([&](const std::wstring&, const std::wstring& root) { roots.push_back(root); });
}

void WindowsShellExtensions::getQMSyncRootAbsolutePath(std::list<std::wstring>& roots)
{
    if (!regKeyExists(HKEY_LOCAL_MACHINE, kSyncRootManagerKey))
        return;
    const std::wstring sid = getCurrentUserSid();
    if (sid.empty())
        return;
    // Covers every own-provider entry of this SID, both the main root and custom folders, for any
    // cloud user id.
    appendRoots(collectEntries([&](const shellreg::SyncRootId& id) {
                    return shellreg::isOwnProvider(id.provider) && id.sid == sid;
                }),
                sid, roots);
}

void WindowsShellExtensions::getAllSyncRootAbsolutePath(std::list<std::wstring>& roots)
{
    if (!regKeyExists(HKEY_LOCAL_MACHINE, kSyncRootManagerKey))
        return;
    const std::wstring sid = getCurrentUserSid();
    if (sid.empty())
        return;
    // Covers every provider's entries, kept only when they list a root for the current SID.
    appendRoots(allEntries(), sid, roots);
}

void WindowsShellExtensions::walkCurrentUidSyncRoot(
    const std::function<void(const std::wstring& keyPath, const std::wstring& rootPath)>& visit)
{
    if (!regKeyExists(HKEY_LOCAL_MACHINE, kSyncRootManagerKey))
        return;
    const std::wstring sid = getCurrentUserSid();
    const std::wstring userId = shellreg::configText(kUserIdKey);
    // Unlike the other look-ups, an empty cloud user id ends the walk, because the filter compares
    // the user id exactly.
    if (sid.empty() || userId.empty())
        return;
    for (const auto& name : collectEntries(currentUserFilter(sid, userId))) {
        const std::wstring root = rootOf(name, sid);
        if (!root.empty())
            visit(entryKey(name), root);
    }
}

void WindowsShellExtensions::deleteAllSyncRootUnderCurrentUid()
{
    if (!regKeyExists(HKEY_LOCAL_MACHINE, kSyncRootManagerKey))
        return;
    const std::wstring sid = getCurrentUserSid();
    if (sid.empty())
        return;
    // Without a cloud user id every cloud user of this Windows user is meant.
    const std::wstring userId = shellreg::configText(kUserIdKey);
    const auto names = collectEntries([&](const shellreg::SyncRootId& id) {
        return shellreg::isOwnProvider(id.provider) && id.sid == sid && (userId.empty() || id.userId == userId);
    });
    // A failed deletion is ignored and does not stop the loop.
    for (const auto& name : names)
        deleteRegTree(HKEY_LOCAL_MACHINE, entryKey(name));
}

std::wstring WindowsShellExtensions::newRegistryGuid()
{
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid)))
        return {};
    // A braced GUID is 38 characters plus the terminator. StringFromGUID2 returns 0 when the
    // buffer is too small.
    wchar_t text[39];
    if (StringFromGUID2(guid, text, 39) == 0)
        return {};
    return text;
}
