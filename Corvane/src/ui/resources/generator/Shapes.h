// The drawn shapes the pictures are made of: folders, pages, discs with a symbol, badges.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace qmres {

namespace colours {
const QColor kAccent(0x3C, 0x80, 0xFF);
const QColor kAccentPale(0xE2, 0xEC, 0xFF);
const QColor kText(0x3A, 0x40, 0x56);
const QColor kGrey(0x7B, 0x80, 0x8F);
const QColor kLightGrey(0xC4, 0xC8, 0xD2);
const QColor kWarning(0xFF, 0x6C, 0x6C);
const QColor kSuccess(0x2B, 0xC4, 0x6E);
const QColor kNotice(0xFF, 0xA9, 0x40);
const QColor kFolderBack(0xF5, 0xB0, 0x26);
const QColor kFolderFront(0xFF, 0xCA, 0x45);
} // namespace colours

// box shrunk by the fraction of its width and height on every side.
QRectF inset(const QRectF& box, qreal fraction);

// The largest square centred in box.
QRectF squareIn(const QRectF& box);

// A folder: the back with its tab, and the front a shade lighter.
void drawFolder(QPainter& p, const QRectF& box, const QColor& back, const QColor& front);

// A sheet of paper with a folded top-right corner.
void drawPage(QPainter& p, const QRectF& box, const QColor& colour);

// A filled disc with the symbol glyph in white inside it.
void drawDisc(QPainter& p, const QRectF& box, const QColor& colour, const QString& glyph);

// A small disc with a symbol at the lower right of box, ringed in white to stand off the picture.
void drawCornerBadge(QPainter& p, const QRectF& box, const QColor& colour, const QString& glyph);

} // namespace qmres
