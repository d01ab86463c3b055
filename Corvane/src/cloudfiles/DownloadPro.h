// The callback context of every connected sync root: a main-thread object whose signal carries
// cancellations to the hydrations running on the Cloud Files callback threads, and the table of
// those hydrations (mapJobs_), keyed by transfer key text, under a mutex of its own.
#pragma once

#include <map>
#include <mutex>
#include <thread>

#include <QObject>
#include <QString>

#include "Corvane/src/thread/SingletonInstance.h"

class DownloadPro : public QObject, public SingletonInstance<DownloadPro> {
    Q_OBJECT
    friend class SingletonInstance<DownloadPro>;

public:
    // The callback context handed back by the platform (the instance when there is none).
    static DownloadPro* fromContext(void* callbackContext);
    // The transfer key as the callbacks print it: a signed 64-bit number in lower-case hex.
    static QString transferKeyText(long long transferKey);

    // False when the key is already taken by a running hydration.
    bool addJob(const QString& transferKey);
    void removeJob(const QString& transferKey);
    bool hasJob(const QString& transferKey);
    size_t jobCount();

public slots:
    // Runs on the main thread (queued by the cancel callback): stops the hydration of that
    // transfer key only.
    void cancelDownload(const QString& path, const QString& transferKey);

signals:
    void signalCancelDownload(const QString& transferKey);

private:
    DownloadPro() = default;

    std::mutex jobsMutex_;
    std::map<QString, std::thread::id> mapJobs_;
};
