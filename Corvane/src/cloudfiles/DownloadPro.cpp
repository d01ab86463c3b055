/*
 * Keeps the table of running hydrations and relays cancellations to them. The job methods each
 * take jobsMutex_ for a single map operation, so callback threads may call them at once.
 * cancelDownload emits signalCancelDownload with the key, and each running download ignores keys
 * other than its own.
 */
#include "Corvane/src/cloudfiles/DownloadPro.h"

#include <sstream>

#include <QDebug>
#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

DownloadPro* DownloadPro::fromContext(void* callbackContext)
{
    auto* context = static_cast<DownloadPro*>(callbackContext);
    // A null context falls back to the singleton, so callers always get an object.
    return context != nullptr ? context : getInstance();
}

QString DownloadPro::transferKeyText(long long transferKey)
{
    // fmt prints a negative number as a minus sign before the magnitude's hex: 255 gives "ff",
    // -255 gives "-ff".
    return QString::fromStdString(fmt::format("{:x}", transferKey));
}

bool DownloadPro::addJob(const QString& transferKey)
{
    std::lock_guard<std::mutex> lock(jobsMutex_);
    // emplace leaves an existing entry untouched and reports false, so a repeated key keeps the
    // first thread's id.
    return mapJobs_.emplace(transferKey, std::this_thread::get_id()).second;
}

void DownloadPro::removeJob(const QString& transferKey)
{
    std::lock_guard<std::mutex> lock(jobsMutex_);
    mapJobs_.erase(transferKey);
}

bool DownloadPro::hasJob(const QString& transferKey)
{
    std::lock_guard<std::mutex> lock(jobsMutex_);
    return mapJobs_.count(transferKey) != 0;
}

size_t DownloadPro::jobCount()
{
    std::lock_guard<std::mutex> lock(jobsMutex_);
    return mapJobs_.size();
}

void DownloadPro::cancelDownload(const QString& path, const QString& transferKey)
{
    std::ostringstream threadId;
    threadId << std::this_thread::get_id();
    qDebug() << "emit cancel download...current thread id=" << QString::fromStdString(threadId.str())
             << " mapJobs_.size=" << jobCount();
    spdlog::error("取消下载: {}", path.toStdString());
    emit signalCancelDownload(transferKey);
}
