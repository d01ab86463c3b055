// Reading, writing, deleting and listing values.
#include <algorithm>
#include <cstring>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryAccess.h"

using namespace standin::registry;

namespace {

// A null name stands for the key's default value, the same as an empty one, so every call below
// maps both to the empty name.
std::wstring valueNameOf(LPCWSTR name)
{
    return name ? std::wstring(name) : std::wstring();
}

// Hands out a value's data the way the query calls do: the size alone without a buffer,
// ERROR_MORE_DATA (and the size needed) when the buffer is too small.
LSTATUS copyData(const StoredValue& value, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (type)
        *type = value.type;
    const auto size = static_cast<DWORD>(value.data.size());
    // Without a buffer only the size is reported, so a caller can ask for the size first and call
    // again with a buffer that large.
    if (data == nullptr) {
        if (dataSize)
            *dataSize = size;
        return ERROR_SUCCESS;
    }
    // Reached only with a buffer, and both callers refuse a buffer without dataSize before this,
    // so dataSize is non-null here.
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

// A query through a handle that remembers its rows: one statement reads the value with the stamp,
// and while the stamp is the remembered one, that is the answer. False: the full path must run.
bool quickQuery(HKEY key, const std::wstring& name, std::optional<StoredValue>& value)
{
    Hive hive;
    // Queries on a predefined root handle skip the shortcut and take the full path.
    if (predefinedHive(key, hive))
        return false;
    auto object = standin::lookUpHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
    ResolvedKey rows;
    ResolutionStamp then;
    // The shortcut needs query rights on the handle and remembered rows for a key that exists;
    // otherwise the full path decides, including which error to return.
    if (!object || (object->access & KEY_QUERY_VALUE) == 0 || !object->remembered(rows, then) || !rows.exists())
        return false;
    Store store(Store::SingleStatement{});
    ResolutionStamp now;
    // The value counts only if the statement succeeded and the stamp read with it equals the
    // remembered one; on false the caller does not use what was put into value here as its answer.
    return store.stampedValue(rows.primaryId(), name, now, value) && store.finish(ERROR_SUCCESS) == ERROR_SUCCESS &&
           now == then;
}

// Writes a value into the key's primary layer.
LSTATUS storeValue(HKEY key, const std::wstring& name, DWORD type, std::string data)
{
    Store store(true);
    ResolvedKey target;
    LSTATUS status = keyForCall(store, key, KEY_SET_VALUE, target);
    // Writes go to the primary layer only, and that layer's machine flag decides through
    // checkMachineWrite whether the write may go ahead.
    if (status == ERROR_SUCCESS)
        status = checkMachineWrite(target.layer(static_cast<size_t>(target.primary())).machine);
    if (status == ERROR_SUCCESS)
        store.setValue(target.primaryId(), name, type, data);
    // finish gets the status so far, and what it returns is the call's result.
    return store.finish(status);
}

} // namespace

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize)
{
    // A buffer without a size is refused here, which lets copyData dereference dataSize whenever
    // data is set.
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr))
        return ERROR_INVALID_PARAMETER;
    const std::wstring name = valueNameOf(valueName);
    std::optional<StoredValue> value;
    LSTATUS status = ERROR_SUCCESS;
    // The full path resolves the key with query rights through a fresh store and reads the value
    // from the primary layer.
    if (!quickQuery(key, name, value)) {
        Store store(false);
        ResolvedKey target;
        status = keyForCall(store, key, KEY_QUERY_VALUE, target);
        if (status == ERROR_SUCCESS)
            value = store.value(target.primaryId(), name);
        status = store.finish(status);
    }
    // A missing value becomes ERROR_FILE_NOT_FOUND, which also keeps copyData from reading an
    // empty optional.
    if (status == ERROR_SUCCESS && !value)
        status = ERROR_FILE_NOT_FOUND;
    return status == ERROR_SUCCESS ? copyData(*value, type, data, dataSize) : status;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize)
{
    // Null data with a zero size stores an empty value; null data with a non-zero size is refused.
    if (data == nullptr && dataSize > 0)
        return ERROR_NOACCESS;
    std::string bytes(data ? reinterpret_cast<const char*>(data) : "", data ? dataSize : 0);
    return storeValue(key, valueNameOf(valueName), type, std::move(bytes));
}

LSTATUS RegSetValueW(HKEY key, LPCWSTR subKey, DWORD type, LPCWSTR data, DWORD dataSize)
{
    // Only REG_SZ text is accepted; dataSize is not used, and the length comes from the text's
    // terminating null.
    if (type != REG_SZ || data == nullptr)
        return ERROR_INVALID_PARAMETER;
    HKEY target = key;
    // A non-empty subKey is opened or created with set rights and closed again after the write;
    // otherwise the default value of key itself is set.
    const bool ownKey = subKey != nullptr && *subKey != L'\0';
    if (ownKey) {
        LSTATUS status = RegCreateKeyExW(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                         &target, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
    }
    const std::wstring text(data);
    std::string bytes;
    // Each UTF-16 unit is stored low byte first, followed by a two-byte null: "Hi" becomes
    // 'H',0,'i',0,0,0, six bytes.
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    bytes.append(2, '\0');
    const LSTATUS status = storeValue(target, std::wstring(), REG_SZ, std::move(bytes));
    if (ownKey)
        RegCloseKey(target);
    return status;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    Store store(true);
    ResolvedKey target;
    LSTATUS status = keyForCall(store, key, KEY_SET_VALUE, target);
    if (status == ERROR_SUCCESS)
        status = checkMachineWrite(target.layer(static_cast<size_t>(target.primary())).machine);
    // When deleteValue finds nothing to delete, the call reports ERROR_FILE_NOT_FOUND, and finish
    // still receives that status.
    if (status == ERROR_SUCCESS && !store.deleteValue(target.primaryId(), valueNameOf(valueName)))
        status = ERROR_FILE_NOT_FOUND;
    return store.finish(status);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (valueName == nullptr || valueNameLength == nullptr || reserved != nullptr ||
        (data != nullptr && dataSize == nullptr))
        return ERROR_INVALID_PARAMETER;
    Store store(false);
    ResolvedKey target;
    LSTATUS status = keyForCall(store, key, KEY_QUERY_VALUE, target);
    std::vector<StoredValue> values;
    // Each call reads the whole value list again, so index refers to this fresh list.
    if (status == ERROR_SUCCESS)
        values = store.values(target.primaryId());
    status = store.finish(status);
    if (status != ERROR_SUCCESS)
        return status;
    if (index >= values.size())
        return ERROR_NO_MORE_ITEMS;
    const StoredValue& value = values[index];
    // valueNameLength is in characters and must leave room for the null: a 4-character name needs
    // at least 5.
    if (value.name.size() >= *valueNameLength)
        return ERROR_MORE_DATA;
    std::copy(value.name.begin(), value.name.end(), valueName);
    valueName[value.name.size()] = L'\0';
    *valueNameLength = static_cast<DWORD>(value.name.size());
    return copyData(value, type, data, dataSize);
}
