/*
 * Keeps the two database paths in function-local statics behind one shared mutex. Getters return
 * copies, so no caller holds a reference to a string that another thread may reassign.
 */
#include "sdk/lumbra/SdkState.h"

#include <mutex>

namespace qm::sdk {
namespace {

std::mutex& stateLock()
{
    // A function-local static is built on first use, so no call depends on the order of static
    // initialisation.
    static std::mutex lock;
    return lock;
}

std::string& hostPath()
{
    static std::string path;
    return path;
}

std::string& electronPath()
{
    static std::string path;
    return path;
}

} // namespace

std::string hostConfigDbPath()
{
    std::lock_guard<std::mutex> guard(stateLock());
    return hostPath();
}

std::string electronDbPath()
{
    std::lock_guard<std::mutex> guard(stateLock());
    return electronPath();
}

void keepHostConfigDbPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(stateLock());
    hostPath() = path;
}

void keepElectronDbPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(stateLock());
    electronPath() = path;
}

} // namespace qm::sdk
