#include "Corvane/src/syncfile/VisibleEntries.h"

#include <QDir>

#include "CommonPart/text/TextConversion.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"

namespace qm {

std::vector<std::string> visibleEntries(const std::string& folder)
{
    // Qt lists the folder where the machine keeps it, every entry (on Linux it would leave out
    // dot-names as hidden); the attributes come from the platform, which knows which items are
    // hidden or system.
    const QDir listing(QString::fromStdString(standin::toLinuxPathUtf8(folder)));
    std::vector<std::string> names;
    const auto filters = QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString& entry : listing.entryList(filters, QDir::Unsorted)) {
        const std::string name = entry.toStdString();
        const DWORD attributes = GetFileAttributesW(utf8ToWide(folder + "\\" + name).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)
            continue;
        names.push_back(name);
    }
    return names;
}

} // namespace qm
