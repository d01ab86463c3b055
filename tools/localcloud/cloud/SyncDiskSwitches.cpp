/*
 * Each read returns a copy of the whole settings and each set replaces them whole, both under the
 * mutex.
 */
#include "tools/localcloud/cloud/SyncDiskSwitches.h"

namespace qm::localcloud {

SyncDiskSettings SyncDiskSwitches::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void SyncDiskSwitches::set(const SyncDiskSettings& settings)
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
}

} // namespace qm::localcloud
