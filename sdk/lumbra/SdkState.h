// The library's process-wide state: the two database paths that mainInit keeps. Reads and
// writes are locked, since exports run on the caller's threads.
#pragma once

#include <string>

namespace qm::sdk {

std::string hostConfigDbPath();
std::string electronDbPath();
void keepHostConfigDbPath(const std::string& path);
void keepElectronDbPath(const std::string& path);

} // namespace qm::sdk
