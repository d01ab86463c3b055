#include "Corvane/src/monitor/DirectoryMonitor.h"

#include <algorithm>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"

DirectoryMonitor::DirectoryMonitor()
    : sink([](const FileChangeEvent& event) { qm::SyncFileChangeHandler::getInstance()->postEvent(event); })
{
}

DirectoryMonitor::~DirectoryMonitor()
{
    closeAll();
}

bool DirectoryMonitor::addWatchPath(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    std::lock_guard<std::mutex> guard(lock);
    for (const QString& listed : folders) {
        if (isSubPathOf(listed.toStdString(), folder.toStdString()))
            return false;
    }
    folders.append(folder);
    closePort();
    return true;
}

bool DirectoryMonitor::removeWatchPath(const QString& folder)
{
    std::lock_guard<std::mutex> guard(lock);
    const int before = folders.size();
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&folder](const QString& listed) {
                                     return isSubPathOf(folder.toStdString(), listed.toStdString());
                                 }),
                  folders.end());
    closePort();
    return folders.size() != before;
}

void DirectoryMonitor::closeAll()
{
    std::lock_guard<std::mutex> guard(lock);
    retireWatches();
    closePort();
}

void DirectoryMonitor::setEventSink(EventSink eventSink)
{
    std::lock_guard<std::mutex> guard(lock);
    sink = std::move(eventSink);
}

QStringList DirectoryMonitor::watchedFolders()
{
    std::lock_guard<std::mutex> guard(lock);
    return folders;
}

void DirectoryMonitor::closePort()
{
    if (completionPort == nullptr)
        return;
    CloseHandle(completionPort);
    completionPort = nullptr;
}

void DirectoryMonitor::retireWatches()
{
    for (auto& entry : watches) {
        entry.second->close();
        retired.push_back(std::move(entry.second));
    }
    watches.clear();
}
