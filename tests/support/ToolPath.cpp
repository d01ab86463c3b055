/*
 * Finds a built tool in QM_TEST_BIN_DIR when it is set. Otherwise it looks in ../bin next to the
 * running executable, so /b/tests/run gives /b/tests/../bin/NAME.
 */
#include "tests/support/ToolPath.h"

#include <cstdlib>

#include <unistd.h>

namespace qmtest {

std::string toolPath(const std::string& name)
{
    if (const char* dir = std::getenv("QM_TEST_BIN_DIR"))
        return std::string(dir) + "/" + name;
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/')) + "/../bin/" + name;
}

} // namespace qmtest
