/*
 * Turns key handles into store rows and makes the checks that every registry call shares. layersOf
 * maps a path to one or more layers. resolve walks each layer's names one child at a time,
 * starting from parent 0, and ResolvedKey keeps one row id per layer, with 0 where that layer
 * lacks the key. KeyObject remembers its last resolution together with the store's stamp, so
 * repeated calls on one handle skip the walk until the stamp changes. keyForCall joins the handle
 * lookup, the rights check, resolution and the existence test, and checkMachineWrite makes writes
 * to machine keys depend on elevation.
 */
#include "platform/registry/RegistryAccess.h"

#include <map>

#include "platform/machine/MachineRoot.h"
#include "platform/system/Elevation.h"

namespace standin::registry {

bool ResolvedKey::exists() const
{
    return primary() >= 0;
}

int ResolvedKey::primary() const
{
    // The primary layer is the first one whose id is nonzero. With ids {0, 17}, primary is 1 and
    // primaryId is 17; with all zeros they are -1 and 0.
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] != 0)
            return static_cast<int>(i);
    return -1;
}

KeyId ResolvedKey::primaryId() const
{
    const int index = primary();
    return index < 0 ? 0 : ids[static_cast<size_t>(index)];
}

LSTATUS openedKey(HKEY key, OpenedKey& result)
{
    if (predefinedHive(key, result.path.hive)) {
        result.path.names.clear();
        // Predefined roots carry every right, so a rights check on them never fails.
        result.access = KEY_ALL_ACCESS;
        result.predefined = true;
        return ERROR_SUCCESS;
    }
    auto object = lookUpHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
    if (!object)
        return ERROR_INVALID_HANDLE;
    result.path = object->path;
    result.access = object->access;
    result.predefined = false;
    return ERROR_SUCCESS;
}

bool allows(const OpenedKey& key, REGSAM rights)
{
    return (key.access & rights) == rights;
}

HKEY newKeyHandle(const KeyPath& path, REGSAM access)
{
    // The view bits only choose the path when a key is opened, so they are stripped and the handle
    // keeps rights only.
    const REGSAM rights = access & ~static_cast<REGSAM>(KEY_WOW64_RES);
    return reinterpret_cast<HKEY>(registerHandle(std::make_shared<KeyObject>(path, rights)));
}

ResolvedKey resolve(Store& store, const KeyPath& path)
{
    ResolvedKey result;
    result.layers = std::make_shared<const std::vector<Layer>>(layersOf(path));
    for (const Layer& layer : *result.layers) {
        KeyId id = 0;
        for (const std::wstring& name : layer.names) {
            // A missing name stops the walk and leaves 0 for this layer, even when deeper names
            // would exist.
            id = store.child(id, name);
            if (id == 0)
                break;
        }
        result.ids.push_back(id);
    }
    return result;
}

ResolvedKey KeyObject::resolved(Store& store) const
{
    ResolutionStamp now;
    ResolutionStamp commits;
    // The first stamp's statement opens the transaction's snapshot; the second is read in it.
    const bool stamped = store.resolutionStamp(now) && store.commitStamp(commits);
    std::lock_guard<std::mutex> lock(mutex_);
    // The remembered rows are reused only when both stamps were read and the resolution stamp
    // still matches. The commit stamp is refreshed because the rows have just been confirmed.
    if (stamped && remembered_ && stamp_ == now) {
        commitStamp_ = commits;
        return *remembered_;
    }
    ResolvedKey fresh = resolve(store, path);
    // Rows are remembered only when the stamps were read and the store reports no error. Otherwise
    // the old rows are dropped, so a later call resolves again.
    if (stamped && store.status() == ERROR_SUCCESS) {
        remembered_ = std::make_shared<const ResolvedKey>(fresh);
        stamp_ = now;
        commitStamp_ = commits;
    } else {
        remembered_.reset();
    }
    return fresh;
}

bool KeyObject::remembered(ResolvedKey& key, ResolutionStamp& commitStamp) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!remembered_)
        return false;
    key = *remembered_;
    commitStamp = commitStamp_;
    return true;
}

LSTATUS keyForCall(Store& store, HKEY key, REGSAM rights, ResolvedKey& result)
{
    Hive hive;
    if (predefinedHive(key, hive)) {
        // Predefined roots are resolved on every call and skip the rights check.
        result = resolve(store, KeyPath{hive, {}});
    } else {
        auto object = lookUpHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
        if (!object)
            return ERROR_INVALID_HANDLE;
        const REGSAM access = object->access;
        if ((access & rights) != rights)
            return ERROR_ACCESS_DENIED;
        result = object->resolved(store);
    }
    // A handle whose key was deleted after it was opened still resolves, but gets
    // ERROR_KEY_DELETED.
    return result.exists() ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LSTATUS checkMachineWrite(bool machine)
{
    if (!machine)
        return ERROR_SUCCESS;
    return standin::processElevated() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

std::vector<std::wstring> subkeyNames(Store& store, const ResolvedKey& key)
{
    // Keying the map by folded name merges the same name across layers. emplace keeps the first
    // layer's spelling: "Foo" in layer 0 and "FOO" in layer 1 give one entry spelled "Foo". The
    // map's order gives the case-insensitive enumeration order.
    std::map<std::string, std::wstring> byFold;
    for (KeyId id : key.ids) {
        if (id == 0)
            continue;
        for (std::wstring& name : store.childNames(id))
            byFold.emplace(foldName(name), std::move(name));
    }
    std::vector<std::wstring> names;
    names.reserve(byFold.size());
    for (auto& entry : byFold)
        names.push_back(std::move(entry.second));
    return names;
}

} // namespace standin::registry
