// The three callbacks the platform raises for a connected sync root. Each runs on a platform
// thread and lets no exception out.
#include <atomic>
#include <exception>

#include <QDebug>
#include <QMetaObject>
#include <spdlog/spdlog.h>

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/DownloadPro.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/cloudfiles/SRTransferCallBacks.h"
#include "Corvane/src/store/SyncDataStore.h"

namespace {

// Null until listForFoldersWith stores a lister. It is atomic because the store and the loads on
// callback threads may run concurrently.
std::atomic<SRCallBacks::FolderLister> folderLister{nullptr};

QString withoutTrailingSeparators(QString path)
{
    // Strips every trailing backslash, so "C:\\Cache\\" and "C:\\Cache" compare equal.
    while (path.endsWith('\\'))
        path.chop(1);
    return path;
}

// The sync folder's id, else the folder placeholder's identity; 0 when neither is known.
LONGLONG folderIdOf(const CF_CALLBACK_INFO* callbackInfo, const QString& path)
{
    const std::int64_t sandboxId = SyncDataStore::getInstance()->getSandboxId(path.toStdString());
    // A negative sandbox id means the path has no sync folder row. An id of 0 counts as unknown to
    // listFolder.
    return sandboxId >= 0 ? sandboxId : SRCallBacks::callbackFileId(callbackInfo);
}

void listFolder(const CF_CALLBACK_INFO* callbackInfo, const QString& path)
{
    // Declared before the try so the handlers below can tell whether an id was found before the
    // throw.
    LONGLONG folderId = 0;
    try {
        folderId = folderIdOf(callbackInfo, path);
        if (folderId == 0) {
            spdlog::error("Directory ID = null.");
            return;
        }
        const SRCallBacks::FolderLister lister = folderLister.load();
        if (lister == nullptr) {
            spdlog::error("Fetch placeholders failed, nothing lists folders. {}", path.toStdString());
            // Handled like a failed listing below, by marking the folder through updatePopulation.
            CloudFiles::updatePopulation(path.toStdString(), folderId, true);
            return;
        }
        // Runs on this callback thread, so a throw from the lister lands in the handlers below.
        lister(folderId, path.toStdString());
    } catch (const std::exception& error) {
        // The platform was told the folder is complete; let the next open ask again.
        spdlog::error("Fetch placeholders failed. {}, {}", path.toStdString(), error.what());
        // If folderIdOf threw, the id is still 0 and nothing is marked.
        if (folderId != 0)
            CloudFiles::updatePopulation(path.toStdString(), folderId, true);
    } catch (...) {
        spdlog::error("Fetch placeholders failed. {}", path.toStdString());
        if (folderId != 0)
            CloudFiles::updatePopulation(path.toStdString(), folderId, true);
    }
}

} // namespace

void SRCallBacks::listFoldersWith(FolderLister lister)
{
    // Takes effect from the next FetchPlaceholders call on any thread.
    folderLister.store(lister);
}

HRESULT SRCallBacks::failFetch(const CF_CALLBACK_INFO* callbackInfo, const CF_CALLBACK_PARAMETERS* callbackParameters)
{
    // Fails exactly the range the platform asked for, with no data.
    return transferData(callbackInfo, STATUS_UNSUCCESSFUL, nullptr, callbackParameters->FetchData.RequiredFileOffset.QuadPart,
                        callbackParameters->FetchData.RequiredLength.QuadPart);
}

void SRCallBacks::OnFetchData(const CF_CALLBACK_INFO* callbackInfo, const CF_CALLBACK_PARAMETERS* callbackParameters)
{
    try {
        const QString path = callbackPath(callbackInfo);
        const QString transferKey = DownloadPro::transferKeyText(callbackInfo->TransferKey.QuadPart);
        const LONGLONG fileId = callbackFileId(callbackInfo);
        spdlog::info("CallBack.OnFetchData. requestId={},fileId={},path={}", transferKey.toStdString(), fileId,
                     path.toStdString());
        // An id of 0 means the placeholder has no service identity.
        if (fileId == 0) {
            // Nothing to download it from: fail at once rather than let the opener wait.
            failFetch(callbackInfo, callbackParameters);
            return;
        }
        DownloadPro* context = DownloadPro::fromContext(callbackInfo->CallbackContext);
        // Registered for the whole of downloadFile, so a cancel callback for this key can find the
        // job. It is removed once the download returns.
        context->addJob(transferKey);
        bool cancelled = false;
        // Blocks this platform thread until the download ends, fails or is cancelled.
        SRTransferCallBacks::downloadFile(callbackInfo, callbackParameters, cancelled);
        context->removeJob(transferKey);
    } catch (...) {
        spdlog::error("CallBack.OnFetchData failed.");
    }
}

void SRCallBacks::OnCancelFetchData(const CF_CALLBACK_INFO* callbackInfo, const CF_CALLBACK_PARAMETERS* callbackParameters)
{
    try {
        const QString path = callbackPath(callbackInfo);
        const QString transferKey = DownloadPro::transferKeyText(callbackInfo->TransferKey.QuadPart);
        spdlog::info("CallBack.OnCancelFetchData.");
        // The platform gave up on the request: the file's reader gets an error.
        if (callbackParameters != nullptr && (callbackParameters->Cancel.Flags & CF_CALLBACK_CANCEL_FLAG_IO_TIMEOUT) != 0)
            spdlog::error("Download failed: the platform's request timed out without progress. path={}",
                          path.toStdString());
        DownloadPro* context = DownloadPro::fromContext(callbackInfo->CallbackContext);
        // A cancel for a key with no running job is dropped, as when the download already ended.
        if (!context->hasJob(transferKey))
            return;
        // Queued onto the context's thread, which emits the signal that downloads receive on their
        // own threads. The lambda holds copies of path and key because this callback's locals end
        // first.
        const bool queued = QMetaObject::invokeMethod(
            context, [context, path, transferKey] { context->cancelDownload(path, transferKey); },
            Qt::QueuedConnection);
        if (!queued) {
            qDebug() << "Failed to cancel hydration for" << path << transferKey;
            spdlog::error("取消下载失败: {}", path.toStdString());
        }
    } catch (...) {
        spdlog::error("CallBack.OnCancelFetchData failed.");
    }
}

void SRCallBacks::FetchPlaceholders(const CF_CALLBACK_INFO* callbackInfo, const CF_CALLBACK_PARAMETERS*)
{
    try {
        const QString path = callbackPath(callbackInfo);
        spdlog::info("CallBack.FetchPlaceholders. path={}", path.toStdString());
        // Answers the request at once with zero placeholders so the platform is not kept waiting.
        // The folder's entries are requested afterwards through listFolder.
        const HRESULT answered = SRTransferCallBacks::transferPlaceholders(callbackInfo->ConnectionKey,
                                                                           callbackInfo->TransferKey, nullptr, 0);
        if (FAILED(answered)) {
            spdlog::error("Transfer placeholders failed. {}, 0x{:X}", path.toStdString(),
                          static_cast<std::uint32_t>(answered));
            return;
        }
        const QString cachePath = QString::fromStdString(SyncDataStore::getInstance()->getCachePath());
        // The cache folder itself is never listed; trailing separators are ignored in the
        // comparison.
        if (withoutTrailingSeparators(path) == withoutTrailingSeparators(cachePath))
            return;
        // listFolder catches its own failures, so a listing error only reaches the log.
        listFolder(callbackInfo, path);
    } catch (...) {
        spdlog::error("CallBack.FetchPlaceholders failed.");
    }
}
