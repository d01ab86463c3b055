// Files that the HTTP client reads or writes, named by Windows-form UTF-8 paths.
#pragma once

#include <cstdio>
#include <string>

// Opens the file with the C library mode; on failure logs "Fopen failed, {}, errno: {}" and
// returns null.
FILE* openHttpFile(const std::string& path, const char* mode);
// The same for a file that stands in for `shownPath` (a download's temporary file): the line
// names `shownPath`.
FILE* openHttpFile(const std::string& path, const char* mode, const std::string& shownPath);

// A fresh name beside `path` for a download in progress.
std::string httpTempPathBeside(const std::string& path);
// Moves `from` over `to` (replacing it); false and a log line when that fails.
bool replaceHttpFile(const std::string& from, const std::string& to);
void removeHttpFile(const std::string& path);
