// Items of the emulated machine by their Windows paths, for the engine's tests: plain files and
// folders made directly on Linux, and an item's Cloud Files state as the platform keeps it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace itemfiles {

std::string linuxOf(const std::string& windowsPath);
void writePlain(const std::string& windowsPath, const std::string& content = "plain");
void makeFolder(const std::string& windowsPath);
nlohmann::json state(const std::string& windowsPath);

} // namespace itemfiles
