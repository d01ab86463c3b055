// Opening, creating, closing, deleting and listing keys.
#include <algorithm>
#include <cstring>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryAccess.h"

using namespace standin::registry;

namespace {

// The buffer must hold the name plus its null; RegEnumKeyExW checks the length before calling
// this.
void copyName(const std::wstring& name, LPWSTR buffer)
{
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = L'\0';
}

// The opened key a call names and the full path of its subkey under it.
LSTATUS subKeyPath(HKEY key, LPCWSTR subKey, REGSAM view, OpenedKey& base, KeyPath& path)
{
    if (LSTATUS status = openedKey(key, base); status != ERROR_SUCCESS)
        return status;
    return appendSubKey(base.path, subKey, view, path);
}

// ERROR_ACCESS_DENIED when the rights asked for are refused on an existing key.
LSTATUS checkOpenRights(Store& store, const ResolvedKey& key, REGSAM desired)
{
    // Read denial is looked up on the primary row only. Write rights depend on whether the primary
    // layer belongs to the machine, so a key found in a layer that is not the machine's needs no
    // elevation to be opened for writing.
    if ((desired & kReadRights) && store.readDenied(key.primaryId()))
        return ERROR_ACCESS_DENIED;
    // key.primary() is not -1 here because callers pass only keys that exist.
    if (desired & kWriteRights)
        return checkMachineWrite(key.layer(static_cast<size_t>(key.primary())).machine);
    return ERROR_SUCCESS;
}

// Creates the missing keys along one layer's path and returns the last.
KeyId createAlong(Store& store, const Layer& layer)
{
    // createChild gives the child's id under the previous id, so after the loop id names the
    // deepest key of the path.
    KeyId id = 0;
    for (const std::wstring& name : layer.names)
        id = store.createChild(id, name);
    return id;
}

// Deletes the keys of every layer that has the key, below it only or with it. A read-denied
// key anywhere in the tree refuses the whole deletion.
LSTATUS deleteTrees(Store& store, const ResolvedKey& key, bool withKey)
{
    // The checks run over every layer in a first pass, before anything is deleted. A refusal in a
    // later layer therefore cannot leave an earlier layer half removed.
    std::vector<std::vector<SubtreeKey>> below(key.ids.size());
    for (size_t i = 0; i < key.ids.size(); ++i) {
        if (key.ids[i] == 0)
            continue;
        if (LSTATUS status = checkMachineWrite(key.layer(i).machine); status != ERROR_SUCCESS)
            return status;
        below[i] = store.descendants(key.ids[i]);
        for (const SubtreeKey& entry : below[i])
            if (entry.readDenied)
                return ERROR_ACCESS_DENIED;
    }
    for (size_t i = 0; i < key.ids.size(); ++i) {
        if (key.ids[i] == 0)
            continue;
        std::vector<KeyId> ids;
        for (const SubtreeKey& entry : below[i])
            ids.push_back(entry.id);
        // Descendants go first. With withKey false only the key's values are removed, so the key
        // itself survives, as RegDeleteTreeW without a subkey requires.
        store.deleteKeys(ids);
        if (withKey)
            store.deleteKeys({key.ids[i]});
        else
            store.deleteValues(key.ids[i]);
    }
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result)
{
    // *result is set to null first, so it is null on every failure that follows.
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenedKey base;
    KeyPath path;
    // desired also serves as the view, so KEY_WOW64_32KEY in the access mask chooses the
    // redirected path.
    if (LSTATUS status = subKeyPath(key, subKey, desired, base, path); status != ERROR_SUCCESS)
        return status;
    Store store(false);
    const ResolvedKey target = resolve(store, path);
    // A missing key gives ERROR_FILE_NOT_FOUND, unless the handle's own key is gone too; then it
    // gives ERROR_KEY_DELETED. A predefined base is never checked this way.
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    if (target.exists())
        status = checkOpenRights(store, target, desired);
    else if (!base.predefined && !resolve(store, base.path).exists())
        status = ERROR_KEY_DELETED;
    // finish has the last word on the status, so a store failure can turn success into an error.
    // The handle is made only after finish.
    status = store.finish(status);
    if (status == ERROR_SUCCESS)
        *result = newKeyHandle(path, desired);
    return status;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                        LPDWORD disposition)
{
    // Unlike RegOpenKeyExW, a null subKey is refused here.
    if (result == nullptr || subKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options != REG_OPTION_NON_VOLATILE)
        return ERROR_CALL_NOT_IMPLEMENTED;
    OpenedKey base;
    KeyPath path;
    if (LSTATUS status = subKeyPath(key, subKey, desired, base, path); status != ERROR_SUCCESS)
        return status;
    Store store(true);
    const ResolvedKey target = resolve(store, path);
    LSTATUS status = ERROR_SUCCESS;
    DWORD outcome = REG_OPENED_EXISTING_KEY;
    // An existing key is opened with the same checks as RegOpenKeyExW. Creating a key also needs
    // KEY_CREATE_SUB_KEY on the base handle and, for a machine layer, elevation.
    if (target.exists()) {
        status = checkOpenRights(store, target, desired);
    } else if (!base.predefined && !resolve(store, base.path).exists()) {
        status = ERROR_KEY_DELETED;
    } else if (!allows(base, KEY_CREATE_SUB_KEY)) {
        status = ERROR_ACCESS_DENIED;
    } else {
        // A new key goes to the last layer: the machine's classes for HKEY_CLASSES_ROOT.
        const Layer& layer = target.layers->back();
        status = checkMachineWrite(layer.machine);
        if (status == ERROR_SUCCESS)
            createAlong(store, layer);
        outcome = REG_CREATED_NEW_KEY;
    }
    status = store.finish(status);
    if (status != ERROR_SUCCESS)
        return status;
    *result = newKeyHandle(path, desired);
    // disposition is written only on success, so a failed creation leaves it untouched.
    if (disposition)
        *disposition = outcome;
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    // With a null or empty subKey, *result is the given handle itself and not a new one.
    if (subKey == nullptr || *subKey == L'\0') {
        OpenedKey base;
        if (LSTATUS status = openedKey(key, base); status != ERROR_SUCCESS)
            return status;
        *result = key;
        return ERROR_SUCCESS;
    }
    return RegCreateKeyExW(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, result,
                           nullptr);
}

LSTATUS RegCloseKey(HKEY key)
{
    OpenedKey opened;
    if (LSTATUS status = openedKey(key, opened); status != ERROR_SUCCESS)
        return status;
    // Predefined roots are not registered handles: they are left alone, and the call still
    // succeeds.
    if (!opened.predefined)
        CloseHandle(reinterpret_cast<HANDLE>(key));
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM view, DWORD reserved)
{
    if (subKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    OpenedKey base;
    KeyPath path;
    if (LSTATUS status = subKeyPath(key, subKey, view, base, path); status != ERROR_SUCCESS)
        return status;
    Store store(true);
    const ResolvedKey target = resolve(store, path);
    LSTATUS status = ERROR_SUCCESS;
    if (!target.exists())
        status = ERROR_FILE_NOT_FOUND;
    else if (path.names.empty() || !subkeyNames(store, target).empty())
        status = ERROR_ACCESS_DENIED; // a hive root, or a key that still has subkeys
    else
        status = deleteTrees(store, target, true);
    return store.finish(status);
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    return RegDeleteKeyExW(key, subKey, 0, 0);
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey)
{
    // Only a null subKey means clearing the handle's own key, and that needs delete, enumerate,
    // query and set rights on the handle.
    const bool wholeKey = subKey == nullptr;
    OpenedKey base;
    if (LSTATUS status = openedKey(key, base); status != ERROR_SUCCESS)
        return status;
    if (wholeKey && !allows(base, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    KeyPath path;
    // The view is 0, so a tree deletion never takes the KEY_WOW64_32KEY redirection.
    if (LSTATUS status = appendSubKey(base.path, subKey, 0, path); status != ERROR_SUCCESS)
        return status;
    Store store(true);
    const ResolvedKey target = resolve(store, path);
    LSTATUS status = ERROR_SUCCESS;
    // When subKey is null, a missing target means the handle's own key has been deleted.
    if (!target.exists())
        status = wholeKey ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    else if (!wholeKey && path.names.empty())
        status = ERROR_ACCESS_DENIED;
    else
        status = deleteTrees(store, target, !wholeKey);
    return store.finish(status);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime)
{
    if (name == nullptr || nameLength == nullptr)
        return ERROR_INVALID_PARAMETER;
    Store store(false);
    ResolvedKey target;
    LSTATUS status = keyForCall(store, key, KEY_ENUMERATE_SUB_KEYS, target);
    std::vector<std::wstring> names;
    if (status == ERROR_SUCCESS)
        names = subkeyNames(store, target);
    status = store.finish(status);
    if (status != ERROR_SUCCESS)
        return status;
    // The list is rebuilt in a new transaction on every call, so keys added or removed between
    // calls shift the indices.
    if (index >= names.size())
        return ERROR_NO_MORE_ITEMS;
    const std::wstring& found = names[index];
    // On entry *nameLength counts characters including the null. "Run" needs at least 4 and gets 3
    // back; with exactly 3 the call gives ERROR_MORE_DATA.
    if (found.size() >= *nameLength)
        return ERROR_MORE_DATA;
    copyName(found, name);
    *nameLength = static_cast<DWORD>(found.size());
    // Keys have no class text and no write time: the class comes back empty and the time as zero.
    if (keyClass && classLength && *classLength > 0)
        keyClass[0] = L'\0';
    if (classLength)
        *classLength = 0;
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptorLength, PFILETIME lastWriteTime)
{
    Store store(false);
    ResolvedKey target;
    LSTATUS status = keyForCall(store, key, KEY_QUERY_VALUE, target);
    std::vector<std::wstring> names;
    std::vector<StoredValue> stored;
    if (status == ERROR_SUCCESS) {
        names = subkeyNames(store, target);
        // Values come from the primary row only, while subkeys are merged over all layers.
        stored = store.values(target.primaryId());
    }
    status = store.finish(status);
    if (status != ERROR_SUCCESS)
        return status;
    size_t longestName = 0, longestValueName = 0, longestData = 0;
    for (const std::wstring& name : names)
        longestName = std::max(longestName, name.size());
    for (const StoredValue& value : stored) {
        longestValueName = std::max(longestValueName, value.name.size());
        longestData = std::max(longestData, value.data.size());
    }
    if (keyClass && classLength && *classLength > 0)
        keyClass[0] = L'\0';
    // Name lengths are counts without the null. maxValueLength is the largest data size, in the
    // units of StoredValue::data. Class and security descriptor lengths are always 0.
    const std::pair<LPDWORD, size_t> answers[] = {
        {classLength, 0},         {subKeys, names.size()},           {maxSubKeyLength, longestName},
        {maxClassLength, 0},      {values, stored.size()},           {maxValueNameLength, longestValueName},
        {maxValueLength, longestData}, {securityDescriptorLength, 0},
    };
    for (const auto& [out, answer] : answers)
        if (out)
            *out = static_cast<DWORD>(answer);
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

namespace standin {

LSTATUS setRegistryKeyReadDenied(HKEY root, const std::wstring& path, bool denied)
{
    OpenedKey base;
    if (LSTATUS status = openedKey(root, base); status != ERROR_SUCCESS)
        return status;
    KeyPath keyPath;
    if (LSTATUS status = appendSubKey(base.path, path.c_str(), 0, keyPath); status != ERROR_SUCCESS)
        return status;
    Store store(true);
    const ResolvedKey target = resolve(store, keyPath);
    // Only the primary row is marked, and a missing key gives ERROR_FILE_NOT_FOUND.
    if (target.exists())
        store.setReadDenied(target.primaryId(), denied);
    return store.finish(target.exists() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
}

} // namespace standin
