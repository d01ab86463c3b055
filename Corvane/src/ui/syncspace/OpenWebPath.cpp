/*
 * Builds the sync space page address from a base, a path and the login token, and hands it to the
 * desktop's URL handler. openWebPath supplies the login host as the base. Each failure is logged
 * without the path or the token.
 */
#include "Corvane/src/ui/syncspace/OpenWebPath.h"

#include <QDesktopServices>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "Corvane/src/store/LoginValues.h"

namespace qm {

namespace {

QString encoded(const QString& value)
{
    // Encodes every byte outside the unreserved set, so '&', '=', '/' or '#' in a value cannot end
    // or split the query.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QUrl syncSpaceAddress(const QString& base, const QString& path, const std::string& token)
{
    QString trimmed = base;
    if (trimmed.size() >= 2 && trimmed.endsWith(QStringLiteral("/a")))
        trimmed.chop(2);
    QString pcToken = QString::fromStdString(token);
    pcToken.remove(QStringLiteral("Bearer "));
    const QString text = trimmed + QString::fromStdString(kSyncSpaceRoute) + encoded(path) +
                         QStringLiteral("&pcToken=") + encoded(pcToken);
    // StrictMode refuses malformed text. A base with no scheme or host yields an empty QUrl, which
    // openSyncSpacePage reads as not usable.
    const QUrl address = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    return address.isValid() && !address.scheme().isEmpty() && !address.host().isEmpty() ? address : QUrl();
}

bool openSyncSpacePage(const QString& base, const QString& path)
{
    const QUrl address = syncSpaceAddress(base, path, LoginValues::token);
    if (!address.isValid()) {
        spdlog::error("Open sync space page failed: the base address \"{}\" is not usable.", base.toStdString());
        return false;
    }
    if (!QDesktopServices::openUrl(address)) {
        spdlog::error("Open sync space page failed. base={}", base.toStdString());
        return false;
    }
    return true;
}

} // namespace qm

void openWebPath(const QString& webPath)
{
    // The result is dropped, so a failure shows only as the log line.
    qm::openSyncSpacePage(QString::fromStdString(LoginValues::host), webPath);
}
