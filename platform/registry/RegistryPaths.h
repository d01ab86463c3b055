// Where a key of a hive lives in the registry file. A key path names a hive and the key names
// below it; each hive maps onto one or more layers, the stored key paths from the top level.
// HKEY_CLASSES_ROOT has two layers, the user's classes first, then the machine's.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/registry/Registry.h"

namespace standin::registry {

enum class Hive { LocalMachine, Users, CurrentUser, ClassesRoot };

struct KeyPath {
    Hive hive = Hive::LocalMachine;
    std::vector<std::wstring> names;
};

struct Layer {
    std::vector<std::wstring> names; // from the top level down
    bool machine = false;            // a key of the machine: writes need elevation
};

// The hive of a predefined root handle; false for any other handle.
bool predefinedHive(HKEY key, Hive& hive);

std::vector<Layer> layersOf(const KeyPath& path);

// Appends a subkey path ("A\B\C", one trailing backslash allowed; null or empty adds nothing)
// and applies the 32-bit view's redirection when the view asks for it. ERROR_BAD_PATHNAME for a
// leading backslash or an empty name inside the path.
LSTATUS appendSubKey(const KeyPath& base, LPCWSTR subKey, REGSAM view, KeyPath& result);

} // namespace standin::registry
