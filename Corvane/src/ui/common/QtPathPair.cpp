/*
 * Converts paths between Windows form and Linux form through the path mapping, passing the text as
 * UTF-8. Text moves between QString and std::wstring one UTF-16 unit at a time.
 */
#include "Corvane/src/ui/common/QtPathPair.h"

#include <QFileInfo>

#include "platform/paths/PathMapping.h"

namespace qm {

QString qtPathOf(const QString& windowsPath)
{
    return QString::fromStdString(standin::toLinuxPathUtf8(windowsPath.toStdString()));
}

QString windowsPathOf(const QString& qtPath)
{
    return QString::fromStdString(standin::toWindowsPathUtf8(qtPath.toStdString()));
}

std::wstring wideOf(const QString& text)
{
    std::wstring wide(static_cast<size_t>(text.size()), L'\0');
    for (int i = 0; i < text.size(); ++i)
        wide[static_cast<size_t>(i)] = static_cast<wchar_t>(text.at(i).unicode());
    return wide;
}

QString qStringOf(const std::wstring& text)
{
    // Each element becomes one QChar, so the wide text must already hold UTF-16 code units.
    QString out(static_cast<int>(text.size()), QChar());
    for (size_t i = 0; i < text.size(); ++i)
        out[static_cast<int>(i)] = QChar(static_cast<char16_t>(text[i]));
    return out;
}

QString windowsFileName(const QString& windowsPath)
{
    // A trailing separator leaves the returned name empty.
    return QFileInfo(QString(windowsPath).replace(QChar('\\'), QChar('/'))).fileName();
}

} // namespace qm
