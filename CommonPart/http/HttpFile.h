// Files that the HTTP client reads or writes, named by Windows-form UTF-8 paths.
#pragma once

#include <cstdio>
#include <string>

// Opens the file with the C library mode; on failure logs "Fopen failed, {}, errno: {}" and
// returns null.
FILE* openHttpFile(const std::string& path, const char* mode);
