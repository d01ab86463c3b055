// Open keys and the checks every registry call makes: which key a handle stands for, whether
// the handle allows the call, whether the key still exists, and whether a write may change
// the machine's keys.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Handles.h"
#include "platform/registry/RegistryPaths.h"
#include "platform/registry/RegistryStore.h"

namespace standin::registry {

inline constexpr REGSAM kReadRights = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

struct ResolvedKey;

// An open key: a path, not a row, so a handle to a deleted key finds nothing. It remembers the
// rows its path resolved to, with the store's stamp of that moment, and resolves again only
// when the stamp has changed.
class KeyObject : public HandleObject {
public:
    KeyObject(KeyPath path, REGSAM access) : path(std::move(path)), access(access) {}
    const KeyPath path;
    const REGSAM access;

    ResolvedKey resolved(Store& store) const;
    // The rows remembered and the commit stamp they were last confirmed at; false when nothing
    // is remembered.
    bool remembered(ResolvedKey& key, ResolutionStamp& commitStamp) const;

private:
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const ResolvedKey> remembered_;
    mutable ResolutionStamp stamp_;
    mutable ResolutionStamp commitStamp_;
};

struct OpenedKey {
    KeyPath path;
    REGSAM access = 0;
    bool predefined = false;
};

// A key path found in the store: the row of each layer (0 where the layer lacks the key).
struct ResolvedKey {
    std::shared_ptr<const std::vector<Layer>> layers; // shared: handles keep and copy it often
    std::vector<KeyId> ids;

    const Layer& layer(size_t index) const { return (*layers)[index]; }

    bool exists() const;
    // The layer that is read and written: the first that has the key (-1: none).
    int primary() const;
    KeyId primaryId() const;
};

// The key behind a handle (predefined roots allow every right); ERROR_INVALID_HANDLE.
LSTATUS openedKey(HKEY key, OpenedKey& result);
bool allows(const OpenedKey& key, REGSAM rights);
HKEY newKeyHandle(const KeyPath& path, REGSAM access);

ResolvedKey resolve(Store& store, const KeyPath& path);

// The key an operation on an open handle works on: ERROR_ACCESS_DENIED when the handle lacks
// the rights, ERROR_KEY_DELETED when the key is gone.
LSTATUS keyForCall(Store& store, HKEY key, REGSAM rights, ResolvedKey& result);

// ERROR_ACCESS_DENIED when the change would touch a key of the machine and the machine does
// not run this process elevated.
LSTATUS checkMachineWrite(bool machine);

// The names of the key's subkeys over all its layers, each once, in enumeration order.
std::vector<std::wstring> subkeyNames(Store& store, const ResolvedKey& key);

} // namespace standin::registry
