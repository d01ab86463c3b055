/*
 * Creates the given folder if needed and makes it the process's current folder, restoring the
 * previous one on destruction.
 */
#include "tests/support/CurrentFolder.h"

namespace qmtest {

CurrentFolder::CurrentFolder(const std::string& folder) : previous_(std::filesystem::current_path())
{
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder()
{
    std::filesystem::current_path(previous_);
}

} // namespace qmtest
