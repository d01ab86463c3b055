#include "platform/filter/qmfilter/StandInLibrary.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/PlaceholderState.h"

namespace standin {

StandInLibrary::StandInLibrary()
{
    // Any function of the library names the file it was loaded from.
    Dl_info info{};
    struct stat st {};
    if (::dladdr(reinterpret_cast<void*>(&readPlaceholderStateOfPath), &info) == 0 || info.dli_fname == nullptr ||
        ::stat(info.dli_fname, &st) != 0) {
        spdlog::warn("filter cannot tell the stand-in's library: every program's access is held");
        return;
    }
    std::snprintf(path_, sizeof path_, "%s", info.dli_fname);
    running_ = Identity{st.st_dev, st.st_ino};
}

bool StandInLibrary::loadedBy(pid_t pid) const
{
    if (running_.inode == 0)
        return false;
    // The file now at the library's path, when a rebuild replaced the one this process runs.
    Identity rebuilt;
    struct stat st {};
    if (::stat(path_, &st) == 0)
        rebuilt = Identity{st.st_dev, st.st_ino};
    // "start-end perms offset major:minor inode path", the numbers of the device in hex.
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) != 3 || inode == 0)
            continue;
        const dev_t device = makedev(major, minor);
        if ((device == running_.device && inode == running_.inode) || (device == rebuilt.device && inode == rebuilt.inode))
            return true;
    }
    return false;
}

} // namespace standin
