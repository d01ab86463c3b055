#include "Corvane/src/ui/common/UrlOpener.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrlQuery>
#include <spdlog/spdlog.h>

#include "Corvane/src/ui/common/QtPathPair.h"
#include "platform/win32.h"

namespace qm {

namespace {

constexpr auto kShellSuccess = 32;

// "file:///C:/x" names a Windows path; any other file address is a path of the host.
QString fileTarget(const QUrl& address)
{
    QString path = address.toLocalFile();
    static const QRegularExpression drivePath("^/?[A-Za-z]:/");
    if (drivePath.match(path).hasMatch()) {
        if (path.startsWith('/'))
            path.remove(0, 1);
        return path.replace('/', '\\');
    }
    return windowsPathOf(path);
}

} // namespace

void UrlOpener::open(const QUrl& address)
{
    const QString target = address.isLocalFile() ? fileTarget(address) : address.toString(QUrl::FullyEncoded);
    const auto result = reinterpret_cast<LONG_PTR>(
        ShellExecuteW(nullptr, L"open", wideOf(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values of an address may be secrets (a login token): the line names the address without them.
    if (target.isEmpty() || result <= kShellSuccess)
        spdlog::error("Open address failed. address={},result={}",
                      address.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toStdString(), result);
}

void installUrlOpener()
{
    static UrlOpener* opener = new UrlOpener;
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, opener, "open");
}

QUrl webAddress(const QString& base, const std::vector<std::pair<QString, QString>>& values)
{
    QUrl address(base);
    QUrlQuery query;
    for (const auto& [name, value] : values)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    address.setQuery(query);
    return address;
}

} // namespace qm
