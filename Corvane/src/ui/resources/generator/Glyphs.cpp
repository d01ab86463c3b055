#include "Glyphs.h"

#include <cstdio>

#include <QDirIterator>
#include <QHash>
#include <QImage>
#include <QSvgRenderer>

#include "LineSymbols.h"

namespace qmres {

namespace {

bool gAllFound = true;

// The symbol files of the theme by name, searched once through its category folders.
const QHash<QString, QString>& symbolFiles()
{
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> found;
        QDirIterator it(QStringLiteral(QM_ICON_THEME_DIR), {"*-symbolic.svg"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = it.fileName().chopped(int(sizeof("-symbolic.svg")) - 1);
            if (!found.contains(name) || path < found.value(name))
                found.insert(name, path); // the same file on every run, whatever the listing order
        }
        return found;
    }();
    return files;
}

} // namespace

bool drawGlyph(QPainter& p, const QRectF& box, const QString& name, const QColor& colour)
{
    if (drawLineSymbol(p, box, name, colour))
        return true;
    QSvgRenderer svg(symbolFiles().value(name));
    if (!svg.isValid()) {
        std::fprintf(stderr, "draw-resources: the icon theme in %s has no symbol %s\n", QM_ICON_THEME_DIR,
                     qPrintable(name));
        gAllFound = false;
        return false;
    }
    // The symbol's shape, then its colour over exactly that shape.
    const QRect pixels = box.toAlignedRect();
    QImage shape(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter inner(&shape);
    inner.setRenderHint(QPainter::Antialiasing);
    svg.render(&inner, QRectF(box.topLeft() - pixels.topLeft(), box.size()));
    inner.setCompositionMode(QPainter::CompositionMode_SourceIn);
    inner.fillRect(shape.rect(), colour);
    inner.end();
    p.drawImage(pixels.topLeft(), shape);
    return true;
}

bool allGlyphsFound()
{
    return gAllFound;
}

} // namespace qmres
