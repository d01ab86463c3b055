/*
 * Maps a file path's suffix to a file-type icon name through a suffix table built once from a list
 * of icon rows. Each row lists space-separated suffixes that share one icon. Lookups lower-case
 * the suffix and fall back to the unknown icon, while folders always get one fixed icon.
 */
#include "Corvane/src/ui/syncspace/FileIcons.h"

#include <QHash>

#include "Corvane/src/ui/common/QtPathPair.h"

namespace {

struct IconRow {
    const char* icon;
    const char* suffixes;
};

// Suffixes must be lower-case and separated by single spaces, since the table splits on ' ' and
// lookups lower-case the key; a suffix listed twice would take the icon of its later row.
const IconRow kIconRows[] = {
    {"ad.png", "indd"},
    {"ae.png", "aep"},
    {"ai.png", "ai"},
    {"android-apk.png", "apk"},
    {"apple.png", "dmg app"},
    {"bt.png", "torrent"},
    {"eps.png", "eps"},
    {"txt.png", "txt"},
    {"exe.png", "exe"},
    {"pages.png", "pages"},
    {"numbers.png", "numbers"},
    {"font.png", "ttf otf woff woff2 eot pfb pfa dfont"},
    {"keynote.png", "key"},
    {"ps.png", "ps"},
    {"html.png", "html css php asp jsp"},
    {"zip.png", "rar zip 7z tar gz"},
    {"pdf.png", "pdf pdfa"},
    {"ppt.png", "ppt pptx"},
    {"excel.png", "xls xlsx"},
    {"flash.png", "swf fla f4v flv xfl"},
    {"word.png", "doc docx rtf odt"},
    {"image.png", "bmp png jpeg jpg gif svg ico tiff webp heif raw"},
    {"audio.png", "wav mp3 aac flac ogg wma aiff ac3 dsd amr midi opus"},
    {"video.png", "mp4 avi mov wmv mkv mpeg 3gp webm rmvb mpg vob"},
};

const QHash<QString, QString>& iconsBySuffix()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> built;
        for (const IconRow& row : kIconRows) {
            for (const QString& suffix : QString::fromLatin1(row.suffixes).split(' '))
                built.insert(suffix, QString::fromLatin1(row.icon));
        }
        return built;
    }();
    return table;
}

} // namespace

QString getFileIconBySuffix(const QString& path)
{
    const QString name = qm::windowsFileName(path);
    const int dot = name.lastIndexOf('.');
    // The suffix is the text after the last dot: "archive.tar.GZ" gives "gz" and so the zip icon.
    // A name with no dot, or one ending in a dot, gives an empty suffix, which no row holds, so
    // the result is unknown.png.
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return iconsBySuffix().value(suffix, QStringLiteral("unknown.png"));
}

QString getFolderIcon(const QString&)
{
    return QStringLiteral("type-folder.png");
}
