/*
 * Draws the pictures of the file-item folder by looking up the full file name in three tables. The
 * file-type table gives a coloured page with a white symbol. The folder table gives a folder, grey
 * or in the folder colours, with an optional corner badge. The symbol table gives a disc. Every
 * name missing from all three still draws, as an accent disc with a question symbol, so this
 * drawing never reports failure.
 */
#include "FileTypes.h"

#include <map>

#include "Glyphs.h"
#include "Shapes.h"

namespace qmres {

namespace {

// A file type: a page in the type's colour with the symbol of its kind.
struct FileType {
    QColor page;
    const char* glyph;
};

const std::map<QString, FileType>& fileTypes()
{
    // Keys include ".png" because the caller passes the file name unchanged. "unknown.png" is its
    // own entry, separate from the fallback disc used for names not listed anywhere.
    static const std::map<QString, FileType> types{
        {"ad.png", {QColor(0xE8, 0x3E, 0x8C), "x-office-drawing"}},
        {"ae.png", {QColor(0x8E, 0x5C, 0xF0), "video-x-generic"}},
        {"ai.png", {QColor(0xF0, 0x8C, 0x1E), "x-office-drawing"}},
        {"android-apk.png", {QColor(0x3D, 0xB8, 0x6B), "package-x-generic"}},
        {"apple.png", {QColor(0x8A, 0x90, 0x9E), "media-optical"}},
        {"audio.png", {QColor(0xA8, 0x5C, 0xE8), "audio-x-generic"}},
        {"bt.png", {QColor(0x2F, 0xA8, 0xC8), "network-transmit-receive"}},
        {"eps.png", {QColor(0xE0, 0x6A, 0x2A), "x-office-drawing"}},
        {"excel.png", {QColor(0x21, 0xA3, 0x66), "x-office-spreadsheet"}},
        {"exe.png", {QColor(0x5E, 0x65, 0x78), "application-x-executable"}},
        {"flash.png", {QColor(0xD9, 0x3B, 0x3B), "media-playback-start"}},
        {"font.png", {QColor(0x4A, 0x5B, 0xD6), "font-x-generic"}},
        {"html.png", {QColor(0xF2, 0x6B, 0x3A), "globe"}},
        {"image.png", {QColor(0x2E, 0xB8, 0xA6), "image-x-generic"}},
        {"keynote.png", {QColor(0x3A, 0x8D, 0xF0), "x-office-presentation"}},
        {"numbers.png", {QColor(0x3C, 0xB3, 0x4A), "x-office-spreadsheet"}},
        {"pages.png", {QColor(0xF5, 0x9E, 0x1B), "x-office-document"}},
        {"pdf.png", {QColor(0xE5, 0x48, 0x48), "x-office-document"}},
        {"ppt.png", {QColor(0xEE, 0x6A, 0x2F), "x-office-presentation"}},
        {"ps.png", {QColor(0x2D, 0x7C, 0xD9), "image-x-generic"}},
        {"txt.png", {QColor(0x6E, 0x86, 0xA8), "format-justify-left"}},
        {"unknown.png", {QColor(0xA4, 0xAA, 0xB8), "dialog-question"}},
        {"video.png", {QColor(0x6A, 0x5A, 0xE0), "video-x-generic"}},
        {"word.png", {QColor(0x2F, 0x6F, 0xE0), "text-editor"}},
        {"zip.png", {QColor(0xC9, 0x8A, 0x2C), "package-x-generic"}},
        {"type-exe-1.png", {QColor(0x5E, 0x65, 0x78), "application-x-executable"}},
    };
    return types;
}

// A folder, plain or with a badge telling what kind it is.
struct FolderKind {
    bool grey;
    QColor badge;
    const char* glyph; // empty: no badge
};

const std::map<QString, FolderKind>& folderKinds()
{
    // An empty glyph string means no badge; the default-built badge colour of the plain folder is
    // then never used.
    static const std::map<QString, FolderKind> kinds{
        {"type-folder.png", {false, {}, ""}},
        {"type_folder_sync.png", {false, colours::kAccent, "emblem-synchronizing"}},
        {"type-folder-link.png", {false, colours::kAccent, "link"}},
        {"type_folder_link_gray.png", {true, colours::kGrey, "link"}},
        {"type-Offline-download.png", {false, colours::kSuccess, "go-down"}},
        {"new-folder.png", {false, colours::kAccent, "list-add"}},
    };
    return kinds;
}

// A single symbol on a disc: the remaining actions and places.
const std::map<QString, const char*>& symbols()
{
    // Only these names get a specific symbol on the fallback disc.
    static const std::map<QString, const char*> glyphs{
        {"share-link.png", "emblem-shared"},
        {"upload-file.png", "document-send"},
        {"file-link.png", "link"},
        {"type_mount_disk.png", "drive-harddisk"},
    };
    return glyphs;
}

void drawFileType(QPainter& p, const QRectF& box, const FileType& type)
{
    drawPage(p, box, type.page);
    const QRectF square = squareIn(box);
    // The symbol is centred horizontally and starts 40 percent down. For a 48-pixel square, side
    // is 20.16 and the top is 19.2, so it spans down to about 39.4.
    const qreal side = square.width() * 0.42;
    drawGlyph(p, QRectF(square.center().x() - side / 2, square.top() + square.height() * 0.4, side, side), type.glyph,
              Qt::white);
}

void drawFolderKind(QPainter& p, const QRectF& box, const FolderKind& kind)
{
    if (kind.grey)
        drawFolder(p, box, QColor(0xA4, 0xAA, 0xB8), QColor(0xC4, 0xC8, 0xD2));
    else
        drawFolder(p, box, colours::kFolderBack, colours::kFolderFront);
    // Tests the first character, so an empty glyph string skips the badge.
    if (*kind.glyph)
        drawCornerBadge(p, inset(squareIn(box), 0.04), kind.badge, kind.glyph);
}

} // namespace

void drawItemPicture(QPainter& p, const QRectF& box, const QString& name)
{
    if (fileTypes().count(name))
        drawFileType(p, box, fileTypes().at(name));
    else if (folderKinds().count(name))
        drawFolderKind(p, box, folderKinds().at(name));
    else
        drawDisc(p, inset(box, 0.1), colours::kAccent, symbols().count(name) ? symbols().at(name) : "dialog-question");
}

} // namespace qmres
