#include "Corvane/src/jobs/ThreadManager.h"

#include <spdlog/spdlog.h>

// Not built yet: the jobs come with the job launcher (issue of the engine's jobs). Until then
// each launcher logs what it was asked for.
void ThreadManager::startKeepOffline(const QStringList& paths)
{
    spdlog::warn("[Thread] keep offline not built yet: {} paths, first {}.", paths.size(),
                 paths.isEmpty() ? std::string() : paths.first().toStdString());
}

void ThreadManager::startFreeUpSpace(const QStringList& paths)
{
    spdlog::warn("[Thread] free up space not built yet: {} paths, first {}.", paths.size(),
                 paths.isEmpty() ? std::string() : paths.first().toStdString());
}
