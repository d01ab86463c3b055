// The two versions of the shell extension: the one shipped in the outer client's
// dependent-file folder and the installed one (the service's registration record, else the
// installed file).
#pragma once

#include <string>

namespace qm::sdk {

struct InstalledExtension {
    std::string version; // empty when not found
    long long pidBefore = 0;
    long long pidAfter = 0;
    bool complete = false; // both numbers present and not 0
};

// The shipped file's ProductVersion; false (with its log line) when there is nothing to
// install from.
bool readSourceVersion(std::string& version);
// Reads the record and the installed file and writes the lines that describe them.
InstalledExtension readInstalledExtension();

} // namespace qm::sdk
