// Registry keys and values as text, for the registry tool and for tests that seed or compare
// the registry. Texts are UTF-8.
//
// Dump form: every key on a line of its own ("HKLM\SOFTWARE\Halvory"), depth first in
// enumeration order, each followed by its values indented by two spaces:
//   "Name" REG_SZ "text"        strings that end in exactly one null, quoted (\\ and \" escaped)
//   @ REG_DWORD 42              the default value is @; DWORD and QWORD in decimal
//   "Blob" REG_BINARY hex:01,02 everything else, and strings stored without their null, as bytes
#pragma once

#include <string>

#include "platform/registry/Registry.h"

namespace standin {

// Splits "HKLM\A\B" (or HKEY_LOCAL_MACHINE, HKCU, HKEY_CURRENT_USER, HKCR, HKEY_CLASSES_ROOT,
// HKU, HKEY_USERS; any case) into its root and the path below it. False for an unknown root.
bool parseRegistryKey(const std::string& text, HKEY& root, std::wstring& path);

// "REG_SZ" ... for the types of the system; the number for any other type.
std::string registryTypeName(DWORD type);
bool parseRegistryType(const std::string& name, DWORD& type);

// A value's type and data as the dump shows them ("REG_DWORD 42").
std::string formatRegistryValue(DWORD type, const std::string& data);

// The bytes to store for a value given as text: "hex:01,02" for any type; otherwise a text for
// REG_SZ and REG_EXPAND_SZ (stored with its null), a number (decimal or 0x...) for REG_DWORD
// and REG_QWORD. False when the text does not fit the type.
bool parseRegistryData(DWORD type, const std::string& text, std::string& data);

// The dump of a key and everything below it; empty with the Win32 code when the key cannot be
// read.
std::string dumpRegistry(HKEY root, const std::wstring& path, LSTATUS* status = nullptr);

} // namespace standin
