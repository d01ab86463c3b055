// Whole-file reads and replacing writes on Windows paths, for the library's small files.
#pragma once

#include <string>

namespace qm::sdk {

// Reads every byte; false when the file cannot be opened or read. Other processes may hold
// the file open for reading, writing or deletion.
bool readFileBytes(const std::wstring& path, std::string& content);
// Writes the bytes to "<path>.tmp" and renames it over the path, so a reader sees the old file
// or the whole new one. False, with nothing left behind, when any step fails.
bool replaceFileBytes(const std::wstring& path, const std::string& content);

} // namespace qm::sdk
