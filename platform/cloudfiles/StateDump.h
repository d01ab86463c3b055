// The cloud-files state of an item or of the whole machine as JSON, for tools and tests.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace standin {

// isPlaceholder, identity (hex), inSync, pin, dehydrated, populated, properties, size,
// holdsData (any data block present), mtime and attributes of the item; {"error": code} when it cannot be opened.
nlohmann::json dumpItem(const std::wstring& windowsPath);

// The registrations and the live connections of the machine.
nlohmann::json dumpMachine();

// Runs one control command ({"command": ..., "path": ..., "key": ...}) in this process and
// returns its reply ({"result": HRESULT, ...}). The control socket serves these. transferFd (or
// -1): a descriptor of the file an "open" names, through which its transfer writes.
nlohmann::json runControlCommand(const nlohmann::json& command, int transferFd = -1);

} // namespace standin
