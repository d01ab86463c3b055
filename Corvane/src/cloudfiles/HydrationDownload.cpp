// The download of one placeholder's contents, on the fetch-data callback's thread: the three
// requests run on a network access manager of this thread and are each waited for by the
// download's event loop. Blocks go to the platform as they arrive, in multiples of 4096 bytes
// at multiples of 4096. The block that reaches the file's end (at most 4096 bytes) is held back
// until the body has ended with exactly the placeholder's size and, when the service gave the
// file's MD5, with that hash: the platform takes a file as whole once its last byte arrives, so a
// body of another length or other bytes must fail before that. Bytes that arrive without
// completing a block are reported as progress, so a body slower than a block per time-out of the
// platform's request keeps its request alive as long as it moves.
#include <algorithm>
#include <memory>
#include <sstream>
#include <thread>

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/HostConfig.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/DownloadDigest.h"
#include "Corvane/src/cloudfiles/DownloadPro.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/cloudfiles/SRTransferCallBacks.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/RequestFailure.h"
#include "Corvane/src/network/ServiceAddresses.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/store/LoginValues.h"

namespace {

constexpr int kBlockBytes = 4096;
// The longest the platform goes without hearing of bytes that arrived: well within its time-out
// of a request without progress.
constexpr qint64 kProgressEveryMs = 500;
// The most a reply holds unread, so a file is never held whole.
constexpr qint64 kReadBufferBytes = 1 << 20;
const char kDownloadSignedPath[] = "/api/file/download";
const char kTrafficLimitCaption[] = "同步下载流量超限提示";

std::string threadIdText()
{
    std::ostringstream text;
    text << std::this_thread::get_id();
    return text.str();
}

// Only addresses of the service's own scheme are fetched.
bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https");
}

// A location for the log: its query carries the encrypted address.
std::string withoutQuery(const QString& location)
{
    return QUrl(location).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString().toStdString();
}

bool isTrafficLimit(long long code)
{
    return code == 5072 || code == 5073;
}

// The network client of the hydrations on this callback thread. The platform runs callbacks on
// threads it keeps for the next ones, so the client outlives a download: the next hydration on
// the thread reuses its open connection to the service instead of a new connection and
// handshake. It goes with the thread.
QNetworkAccessManager& threadManager()
{
    thread_local std::unique_ptr<QNetworkAccessManager> manager;
    if (!manager)
        manager = std::make_unique<QNetworkAccessManager>();
    return *manager;
}

class Download {
public:
    Download(const CF_CALLBACK_INFO* callbackInfo, const CF_CALLBACK_PARAMETERS* callbackParameters, bool& cancelled)
        : info_(callbackInfo), parameters_(callbackParameters), cancelled_(cancelled),
          transferKey_(DownloadPro::transferKeyText(callbackInfo->TransferKey.QuadPart)),
          digest_(SRCallBacks::callbackPath(callbackInfo).toStdString(), SRCallBacks::callbackFileId(callbackInfo),
                  callbackInfo->FileSize.QuadPart)
    {
        QObject::connect(DownloadPro::fromContext(callbackInfo->CallbackContext), &DownloadPro::signalCancelDownload,
                         &context_, [this](const QString& transferKey) { onCancel(transferKey); },
                         Qt::QueuedConnection);
    }

    ~Download() { release(); }

    void run()
    {
        if (!digest_.lookUp()) {
            fail();
            return;
        }
        const QString address = requestAddress();
        if (cancelled_)
            return;
        if (address.isEmpty()) {
            spdlog::error("download url is empty.");
            fail();
            return;
        }
        const QString location = requestLocation(address);
        if (cancelled_ || failed_)
            return;
        const QByteArray plainAddress = plainAddressOf(location);
        if (plainAddress.isEmpty()) {
            spdlog::error("Download location param is error. {} ", withoutQuery(location));
            fail();
            return;
        }
        streamFile(location, plainAddress);
    }

private:
    QString requestAddress()
    {
        const QString url = QString::fromStdString(peekHostApiByName(qm::kCloudStorageDiskGroup, "syncFileDownload")) +
                            "?requestSource=1&file_id=" + QString::number(SRCallBacks::callbackFileId(info_)) +
                            "&auth-key" + QString::fromStdString(qm::NetworkManager::makeAuthKey(kDownloadSignedPath));
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("X-qm-KOR-SKIP-Sign", "skip");
        request.setRawHeader("app-version", QByteArray::fromStdString(LoginValues::version));
        request.setRawHeader("platform", QByteArray::fromStdString(LoginValues::platform));
        request.setRawHeader("LoginUuid", QByteArray::fromStdString(LoginValues::macAddress));
        request.setRawHeader("Authorization", QByteArray::fromStdString(LoginValues::token));
        spdlog::info("Request download url...");
        if (!sendAndWait(request))
            return {};
        QString address;
        if (reply_->error() != QNetworkReply::NoError)
            spdlog::error("request download failed.{}", qm::failureReason(*reply_));
        else
            address = addressOf(reply_->readAll());
        release();
        return address;
    }

    QString addressOf(const QByteArray& body)
    {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (!document.isObject())
            return {};
        const QJsonObject reply = document.object();
        const long long code = reply.value("code").toVariant().toLongLong();
        if (reply.contains("code") && code != 0) {
            refused(code, reply.value("message").toString(), document);
            return {};
        }
        const QString url = reply.value("data").toObject().value("url").toString();
        if (!url.isEmpty() && !isHttps(QUrl(url))) {
            spdlog::error("download url refused: not https.");
            return {};
        }
        return url;
    }

    void refused(long long code, const QString& message, const QJsonDocument& document)
    {
        if (isTrafficLimit(code))
            MessageBoxW(GetForegroundWindow(), utf8ToWide(message.toStdString()).c_str(),
                        utf8ToWide(kTrafficLimitCaption).c_str(), MB_OK | MB_SYSTEMMODAL);
        fail();
        spdlog::error("download failed.{}", "download response:\n" + document.toJson(QJsonDocument::Indented).toStdString());
    }

    QString requestLocation(const QString& address)
    {
        QNetworkRequest request{QUrl(address)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        spdlog::info("Request download location...");
        if (!sendAndWait(request))
            return {};
        QString location;
        if (reply_->error() != QNetworkReply::NoError) {
            spdlog::error("Request download location failed.{}", qm::failureReason(*reply_));
            fail();
        } else {
            const QUrl target = QUrl(address).resolved(QUrl::fromEncoded(reply_->rawHeader("Location")));
            if (!reply_->rawHeader("Location").isEmpty())
                location = target.toString(QUrl::FullyEncoded);
        }
        release();
        return location;
    }

    // The decrypted "ref" of an https location; empty when any part is missing or unfit for a
    // header.
    static QByteArray plainAddressOf(const QString& location)
    {
        if (location.isEmpty() || !isHttps(QUrl(location)))
            return {};
        const QString encrypted = SRTransferCallBacks::getQueryParam(location, "ref");
        if (encrypted.isEmpty())
            return {};
        QByteArray plain = SRTransferCallBacks::decryptText(encrypted, kDownloadKey.value()).toUtf8();
        const int zero = plain.indexOf('\0');
        if (zero >= 0)
            plain.truncate(zero);
        for (const char c : plain) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return {};
        }
        return plain;
    }

    void streamFile(const QString& location, const QByteArray& plainAddress)
    {
        QNetworkRequest request{QUrl::fromEncoded(location.toUtf8())};
        request.setRawHeader("Referer", plainAddress);
        spdlog::info("Downloading...");
        reply_ = send(request);
        reply_->setReadBufferSize(kReadBufferBytes);
        QObject::connect(reply_, &QNetworkReply::readyRead, &context_, [this] { onData(); });
        QObject::connect(reply_, &QNetworkReply::finished, &context_, [this] { onFinished(); });
        sinceProgress_.start();
        loop_.exec();
        release();
        if (cancelled_ || !completed_)
            return;
        spdlog::info("Send remaining protruding data. Size:{}", pending_.size());
        SRCallBacks::transferData(info_, STATUS_SUCCESS, pending_.constData(), offset_, pending_.size());
    }

    void onData()
    {
        if (reply_->error() != QNetworkReply::NoError) {
            spdlog::error("Download error in readyRead: {}", qm::transportErrorText(*reply_));
            fail();
            stop();
            return;
        }
        const QByteArray data = reply_->readAll();
        if (data.isEmpty()) {
            fail();
            spdlog::error("Download read bytes is null.");
            pending_.clear();
            stop();
            return;
        }
        spdlog::debug("Received data size: {}, total processed: {}", data.size(), offset_);
        if (!handOver(data)) {
            stop();
            return;
        }
        reportArrival();
    }

    // A block handed over counts as progress; bytes held back are reported once kProgressEveryMs
    // passed since the body began or the last block or report.
    void reportArrival()
    {
        if (sinceProgress_.elapsed() < kProgressEveryMs)
            return;
        SRCallBacks::reportProgress(info_, offset_ + pending_.size());
        sinceProgress_.start();
    }

    void onFinished()
    {
        if (reply_->error() == QNetworkReply::NoError && reply_->bytesAvailable() > 0 && !handOver(reply_->readAll())) {
            stop();
            return;
        }
        const std::string failure = bodyFailure();
        if (!failure.empty()) {
            spdlog::error("Download failed: {}", failure);
            pending_.clear();
            offset_ = 0;
            fail();
        } else {
            spdlog::info("Download successfully.");
            completed_ = true;
        }
        loop_.quit();
    }

    // Why the ended body is no copy of the file; empty when it is one.
    std::string bodyFailure()
    {
        if (reply_->error() != QNetworkReply::NoError)
            return qm::transportErrorText(*reply_);
        const LONGLONG received = offset_ + pending_.size();
        if (received != fileSize())
            return fmt::format("received {} of {} bytes", received, fileSize());
        std::string hash;
        if (!digest_.matches(hash))
            return fmt::format("the body's MD5 {} is not the file's {}", hash, digest_.expected());
        return {};
    }

    LONGLONG fileSize() const { return info_->FileSize.QuadPart; }

    // Where the block that reaches the file's end starts.
    LONGLONG finalBlockStart() const { return fileSize() > 0 ? (fileSize() - 1) / kBlockBytes * kBlockBytes : 0; }

    // Sends every whole block of pending + data before the final one and keeps the rest; false
    // when the request is over (a block refused, or a body longer than the file). The held-back
    // bytes are completed to one block first, so the bulk of each read goes out without a copy.
    bool handOver(const QByteArray& data)
    {
        if (offset_ + pending_.size() + data.size() > fileSize())
            return refuseLongBody();
        digest_.add(data.constData(), data.size());
        int used = 0;
        if (!pending_.isEmpty()) {
            used = std::min(kBlockBytes - pending_.size(), data.size());
            pending_.append(data.constData(), used);
            // Short of a block, or the final block: the whole read is held (nothing is left of it).
            if (pending_.size() < kBlockBytes || offset_ >= finalBlockStart())
                return true;
            if (!transfer(pending_.constData(), kBlockBytes))
                return false;
            pending_.clear();
        }
        const int rest = data.size() - used;
        const int whole = static_cast<int>(std::min<LONGLONG>(rest - rest % kBlockBytes, finalBlockStart() - offset_));
        if (whole > 0 && !transfer(data.constData() + used, whole))
            return false;
        pending_ = data.mid(used + whole);
        return true;
    }

    bool refuseLongBody()
    {
        spdlog::error("Download failed: the body is longer than the file's {} bytes", fileSize());
        pending_.clear();
        offset_ = 0;
        fail();
        return false;
    }

    bool transfer(const char* bytes, int length)
    {
        if (FAILED(SRCallBacks::transferData(info_, STATUS_SUCCESS, bytes, offset_, length))) {
            pending_.clear();
            fail();
            return false;
        }
        offset_ += length;
        sinceProgress_.start();
        return true;
    }

    void onCancel(const QString& transferKey)
    {
        if (transferKey != transferKey_)
            return;
        cancelled_ = true;
        qDebug() << "cancel download...current thread id=" << QString::fromStdString(threadIdText());
        stop();
    }

    QNetworkReply* send(QNetworkRequest request)
    {
        qm::applyStallBound(request);
        return manager_.get(request);
    }

    // False, with the reply released, when the download was cancelled meanwhile.
    bool sendAndWait(const QNetworkRequest& request)
    {
        reply_ = send(request);
        QObject::connect(reply_, &QNetworkReply::finished, &loop_, &QEventLoop::quit);
        loop_.exec();
        if (!cancelled_)
            return true;
        release();
        return false;
    }

    // Ends the request in flight and the wait.
    void stop()
    {
        if (reply_ != nullptr) {
            QObject::disconnect(reply_, nullptr, &context_, nullptr);
            QObject::disconnect(reply_, nullptr, &loop_, nullptr);
            reply_->abort();
        }
        loop_.quit();
    }

    void release()
    {
        if (reply_ == nullptr)
            return;
        QObject::disconnect(reply_, nullptr, nullptr, nullptr);
        reply_->abort();
        delete reply_;
        reply_ = nullptr;
    }

    // The platform hears of a failure once.
    void fail()
    {
        if (failed_)
            return;
        failed_ = true;
        SRCallBacks::failFetch(info_, parameters_);
    }

    const CF_CALLBACK_INFO* info_;
    const CF_CALLBACK_PARAMETERS* parameters_;
    bool& cancelled_;
    const QString transferKey_;
    DownloadDigest digest_;
    QEventLoop loop_;
    QObject context_;
    QNetworkAccessManager& manager_ = threadManager();
    QNetworkReply* reply_ = nullptr;
    QByteArray pending_;
    LONGLONG offset_ = 0;
    QElapsedTimer sinceProgress_;
    bool failed_ = false;
    bool completed_ = false;
};

} // namespace

void SRTransferCallBacks::downloadFile(const CF_CALLBACK_INFO* callbackInfo,
                                       const CF_CALLBACK_PARAMETERS* callbackParameters, bool& cancelled)
{
    Download download(callbackInfo, callbackParameters, cancelled);
    download.run();
}
