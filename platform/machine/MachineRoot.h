// The machine root: the folder that holds the emulated machine's state (drives, registry,
// pipes, cloud-files registrations, journals, shell event log and machine facts). Every
// process of the system and every test double finds it through one environment variable.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace standin {

inline constexpr const char* kMachineRootVariable = "QM_MACHINE_ROOT";

// The machine root as an absolute Linux path, created (owner only) when missing. Unset, it is
// "qm-machine" under the XDG data home. Read afresh on every call, so a test may switch it.
std::string machineRoot();

// For a process that serves a machine made before it (the filter): true when the root is
// there, and from then on machineRoot() never makes it, so that a machine removed while the
// process starts is not made again. False, and nothing made, when the root is missing.
bool adoptExistingMachineRoot();

// Creates a Linux folder and its missing parents (a plain helper of the stand-in's own).
bool makeLinuxFolders(const std::string& path, unsigned mode);

// Creates a folder of the machine root and its missing parents below the root, never the root
// itself: a machine whose root was removed is not made again by a late write of a process
// that outlived it. False when the folder is not there afterwards.
bool makeMachineFolders(std::string_view relative, unsigned mode);

// A path inside the machine root ("pipes", "registry.db" ...).
std::string machineFile(std::string_view relative);

// Machine facts: the built-in defaults overlaid with the members of "machine.json".
nlohmann::json machineFacts();
nlohmann::json machineFact(const std::string& name);
bool setMachineFact(const std::string& name, const nlohmann::json& value);

// Reads or replaces a JSON document of the machine root; a missing or unreadable file reads as
// an empty object. A file that does not parse reads as an empty object too, with one error line
// naming the file and the place of the error; parseError (when given) then receives the
// parser's text of it ("parse error at line 3, column 1: ..."), else it is left empty. Writes go
// through a temporary file and a rename, so readers never see half.
nlohmann::json readMachineJson(std::string_view relative, std::string* parseError = nullptr);
bool writeMachineJson(std::string_view relative, const nlohmann::json& document);

} // namespace standin
