/*
 * Turns a resource path into a drawn picture. drawNamed takes the path's last segment, strips any
 * state suffix and tries, in order: file items (anything under /file/), the three per-state button
 * tables, the search clear button, then the stateless drawings table. painted supplies a
 * transparent, antialiased canvas for each drawing. drawPicture reports through a captured flag
 * whether any drawing matched and returns a null image otherwise. The tables are function-local
 * statics built on first use.
 */
#include "Artwork.h"

#include <cstdio>
#include <functional>
#include <map>

#include "FileTypes.h"
#include "Glyphs.h"
#include "Marks.h"
#include "Scenes.h"
#include "Shapes.h"

namespace qmres {

namespace {

using Drawing = std::function<void(QPainter&, const QRectF&)>;

enum class State { Normal, Hover, Down };

State stateOf(const QString& name)
{
    // Hover is tested first, so a name holding both "hover" and "press" counts as Hover;
    // "selected" is treated the same as a press.
    if (name.contains("hover"))
        return State::Hover;
    if (name.contains("press") || name.contains("selected"))
        return State::Down;
    return State::Normal;
}

// "sync_floder_hover.png" -> "sync_floder", "play_press.png" -> "play".
QString baseOf(const QString& name)
{
    // chopped(4) drops the ".png" extension. Each state suffix is then tried once in turn, so
    // "white_close.png" stays "white_close" and "not_accept_hover.png" becomes "not_accept".
    QString base = name.chopped(4);
    for (const char* state : {"_default", "_hover", "_press", "_selected"})
        if (base.endsWith(state))
            base.chop(int(qstrlen(state)));
    return base;
}

// A button of the left bar: a grey symbol; hovered it turns blue, pressed or selected it
// sits on a pale blue tile.
void drawBarButton(QPainter& p, const QRectF& box, const QString& glyph, State state)
{
    const QRectF square = squareIn(box);
    if (state != State::Normal) {
        p.setPen(Qt::NoPen);
        // Only non-normal states get a tile: pale accent when down, a neutral light grey when
        // hovered.
        p.setBrush(state == State::Down ? colours::kAccentPale : QColor(0xEE, 0xF1, 0xF6));
        p.drawRoundedRect(inset(square, 0.04), square.width() * 0.2, square.height() * 0.2);
    }
    drawGlyph(p, inset(square, 0.26), glyph, state == State::Normal ? QColor(0x5E, 0x65, 0x78) : colours::kAccent);
}

// Play, pause and retry of the state bar: a white symbol on a blue disc.
void drawRoundButton(QPainter& p, const QRectF& box, const QString& glyph, State state)
{
    // lighter(115) raises the accent's brightness by 15 percent for hover, and darker(120) lowers
    // it for a press.
    const QColor disc = state == State::Hover ? colours::kAccent.lighter(115)
                        : state == State::Down ? colours::kAccent.darker(120)
                                               : colours::kAccent;
    drawDisc(p, inset(box, 0.04), disc, glyph);
}

// The white buttons of the blue title bar; hovered on a light veil.
void drawTitleButton(QPainter& p, const QRectF& box, const QString& glyph, State state)
{
    if (state == State::Hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawRoundedRect(inset(box, 0.08), box.width() * 0.12, box.height() * 0.12);
    }
    drawGlyph(p, inset(box, 0.22), glyph, Qt::white);
}

// The clear button of a search box: a white cross on a grey disc, darker when hovered.
void drawClearButton(QPainter& p, const QRectF& box, State state)
{
    const QRectF disc = inset(box, 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(state == State::Hover ? colours::kGrey : colours::kLightGrey);
    p.drawEllipse(disc);
    drawGlyph(p, inset(disc, 0.26), "window-close", Qt::white);
}

void drawCheckBox(QPainter& p, const QRectF& box, bool checked)
{
    const QRectF frame = inset(box, 0.1);
    const qreal radius = frame.width() * 0.18;
    // The outline width scales with the box, e.g. 2 pixels for a 28-pixel box. Checked boxes have
    // no outline, just an accent fill with a white tick.
    p.setPen(checked ? QPen(Qt::NoPen) : QPen(colours::kLightGrey, box.width() / 14.0));
    p.setBrush(checked ? colours::kAccent : QColor(Qt::white));
    p.drawRoundedRect(checked ? frame : inset(frame, 0.04), radius, radius);
    if (checked)
        drawGlyph(p, inset(frame, 0.16), "object-select", Qt::white);
}

Drawing glyph(const char* name, QColor colour, qreal margin)
{
    // Builds a stateless drawing; the name pointer and colour are captured by value and used at
    // draw time.
    return [=](QPainter& p, const QRectF& box) { drawGlyph(p, inset(squareIn(box), margin), name, colour); };
}

Drawing disc(const char* name, QColor colour)
{
    return [=](QPainter& p, const QRectF& box) { drawDisc(p, inset(squareIn(box), 0.06), colour, name); };
}

// Pictures by name, without their state.
const std::map<QString, Drawing>& drawings()
{
    using namespace colours;
    // Keys are bases without extension or state. stop_sync_succeed, stop_sync_alert and statusIcon
    // here are the pictures MessageWindow's layouts load. sync_exit_pic and sync_enter_pic share
    // one scene.
    static const std::map<QString, Drawing> all{
        {"close", glyph("window-close", kText, 0.1)},
        {"sync_title", drawTitleLogo},
        {"brevan", [](QPainter& p, const QRectF& box) { drawLogoMark(p, box, false); }},
        {"icon_PC_inprogress", disc("emblem-synchronizing", kAccent)},
        {"icon_PC_finish", disc("object-select", kSuccess)},
        {"icon_PC_outsync", disc("media-playback-pause", QColor(0xA4, 0xAA, 0xB8))},
        {"icon_PC_abnormal", glyph("emblem-important", kWarning, 0.06)},
        {"stop_sync_succeed", disc("object-select", kSuccess)},
        {"nothing_icon", drawNothingScene},
        {"sync_exit_pic", drawSyncScene},
        {"sync_enter_pic", drawSyncScene},
        {"magnifying_glass", glyph("system-search", QColor(0xA4, 0xAA, 0xB8), 0.16)},
        {"exclamation_mark", glyph("emblem-important", Qt::white, 0.14)},
        {"btn_more", glyph("view-more-horizontal", kGrey, 0.2)},
        {"alert", glyph("dialog-warning", kWarning, 0.08)},
        {"stop_sync_alert", glyph("dialog-warning", kWarning, 0.08)},
        {"statusIcon", glyph("help-about", kNotice, 0.1)},
        {"customFolder",
         [](QPainter& p, const QRectF& box) {
             drawFolder(p, box, kFolderBack, kFolderFront);
             drawCornerBadge(p, inset(box, 0.04), kAccent, "emblem-synchronizing");
         }},
        {"checkbox-checked", [](QPainter& p, const QRectF& box) { drawCheckBox(p, box, true); }},
        {"checkbox-unchecked", [](QPainter& p, const QRectF& box) { drawCheckBox(p, box, false); }},
        {"syncFolder",
         [](QPainter& p, const QRectF& box) { drawFolder(p, box, kFolderBack, kFolderFront); }},
        {"hydrate", glyph("folder-download", kAccent, 0)},
        {"dehydrate", glyph("weather-overcast", kAccent, 0)},
    };
    return all;
}

// Buttons drawn per state: the symbol of each.
const std::map<QString, const char*>& barButtons()
{
    // These bases are drawn per state by drawBarButton, so their hover and press files come out
    // different.
    static const std::map<QString, const char*> glyphs{
        {"sync_floder", "folder"},          {"sync_record", "document-open-recent"},
        {"sync_local_file", "folder-open"}, {"sync_global", "globe"},
        {"sync_setting", "emblem-system"},
    };
    return glyphs;
}

const std::map<QString, const char*>& roundButtons()
{
    static const std::map<QString, const char*> glyphs{
        {"play", "media-playback-start"}, {"pause", "media-playback-pause"}, {"btn_restore", "view-refresh"}};
    return glyphs;
}

const std::map<QString, const char*>& titleButtons()
{
    static const std::map<QString, const char*> glyphs{{"white_close", "window-close"},
                                                       {"white_max", "window-maximize"},
                                                       {"white_min", "window-minimize"},
                                                       {"white_restore", "window-restore"}};
    return glyphs;
}

// False when no drawing stands for the name.
bool drawNamed(QPainter& p, const QRectF& box, const QString& path)
{
    const QString name = path.section('/', -1);
    const QString base = baseOf(name);
    const State state = stateOf(name);
    // The /file/ check comes first so item pictures are looked up by their full file name and
    // never reach the tables below.
    if (path.contains("/file/"))
        drawItemPicture(p, box, name);
    else if (barButtons().count(base))
        drawBarButton(p, box, barButtons().at(base), state);
    else if (roundButtons().count(base))
        drawRoundButton(p, box, roundButtons().at(base), state);
    else if (titleButtons().count(base))
        drawTitleButton(p, box, titleButtons().at(base), state);
    else if (base == "not_accept")
        drawClearButton(p, box, state);
    else if (drawings().count(base))
        drawings().at(base)(p, box);
    else
        return false;
    return true;
}

// A transparent picture of the size, drawn with smooth edges.
QImage painted(int width, int height, const Drawing& draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Premultiplied ARGB filled with transparent keeps every pixel outside the drawn shapes fully
    // clear.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QRectF(0, 0, width, height));
    p.end();
    return image;
}

} // namespace

QImage drawPicture(const QString& path, int width, int height)
{
    // Set from inside the drawing, because painted only returns the image.
    bool drawn = false;
    QImage image = painted(width, height,
                           [&](QPainter& p, const QRectF& box) { drawn = drawNamed(p, box, path); });
    if (drawn)
        return image;
    // An unmatched path prints one line and yields a null image, which the caller then writes as
    // empty bytes.
    std::fprintf(stderr, "draw-resources: no drawing for %s\n", qPrintable(path));
    return {};
}

QImage drawLogo(int size)
{
    // The same mark as "brevan", drawn on a square canvas for the icon sizes.
    return painted(size, size, [](QPainter& p, const QRectF& box) { drawLogoMark(p, box, false); });
}

} // namespace qmres
