/*
 * Shared helpers of the frameless window and dialog: the shadowed panel look, the title-bar button
 * styles, the screen-fit test, centring, bringing a window to the front through the Win32
 * window-position calls, and the opacity fade. All act on the widgets passed in and keep no state
 * of their own, except that startFadeIn hands its running animation to the caller.
 */
#include "Corvane/src/ui/frame/FrameLook.h"

#include <cmath>

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QPushButton>
#include <QWidget>

#include "platform/win32.h"

namespace qm::frame {

namespace {

const char* const kLineStyle = "border: none;border-bottom: 1px solid #EDEFF3;";
const char* const kContentStyle = "#widgetContent{background-color:#FFFFFF; border-radius: 5px;}";
// The dark close button uses the same image for all states, so it does not change on hover or
// press.
const char* const kDarkClose = "QPushButton{border-image: url(:/png/close.png); border: none;}"
                               "QPushButton:hover{border-image: url(:/png/close.png);}"
                               "QPushButton:pressed{border-image: url(:/png/close.png);}";
const char* const kWhiteClose = "QPushButton{border-image: url(:/png/white_close.png); border: none;}"
                                "QPushButton:hover{border-image: url(:/png/white_close_hover.png);}"
                                "QPushButton:pressed{border-image: url(:/png/white_close_hover.png);}";
// The checked states show the restore images, so the maximise button's checked state picks the
// image.
const char* const kWhiteMaximize =
    "QPushButton{border-image: url(:/png/white_max.png); border: none;}"
    "QPushButton:hover{border-image: url(:/png/white_max_hover.png);}"
    "QPushButton:pressed{border-image: url(:/png/white_max_hover.png);}"
    "QPushButton:checked{border-image: url(:/png/white_restore.png);}"
    "QPushButton:checked:hover{border-image: url(:/png/white_restore_hover.png);}"
    "QPushButton:checked:pressed{border-image: url(:/png/white_restore_hover.png);}";
const char* const kWhiteMinimize = "QPushButton{border-image: url(:/png/white_min.png); border: none;}"
                                   "QPushButton:hover{border-image: url(:/png/white_min_hover.png);}"
                                   "QPushButton:pressed{border-image: url(:/png/white_min_hover.png);}";

// Shadow alpha out of 255, offset in pixels right and down, and blur radius in pixels.
constexpr int kShadowAlpha = 100;
constexpr int kShadowOffset = 2;
constexpr int kShadowBlur = 20;
constexpr int kFadeMilliseconds = 300;

} // namespace

QSize shadowSize(int width, int height)
{
    // For example 528 x 424 gives 568 x 464.
    return {width + 2 * kShadowMargin, height + 2 * kShadowMargin};
}

void applyFrameLook(QWidget* window, QWidget* content, QFrame* lineTop)
{
    window->setWindowIcon(QIcon(":/ico/sync_logo.ico"));
    // The flag is added to the current flags, so the window keeps its type, for example as a
    // dialog.
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
    // The translucent background leaves the shadow margin transparent; only the content panel
    // paints white.
    window->setAttribute(Qt::WA_TranslucentBackground);
    lineTop->setStyleSheet(kLineStyle);
    content->setStyleSheet(kContentStyle);
    // Parented to the window, so it is deleted with it; the effect itself sits on the content
    // panel.
    auto* shadow = new QGraphicsDropShadowEffect(window);
    shadow->setColor(QColor(0, 0, 0, kShadowAlpha));
    shadow->setOffset(kShadowOffset, kShadowOffset);
    shadow->setBlurRadius(kShadowBlur);
    content->setGraphicsEffect(shadow);
}

void applyCloseButtonStyle(bool dark, QPushButton* close, QPushButton* maximize, QPushButton* minimize)
{
    // The dark style returns early, leaving the maximise and minimise styles untouched.
    if (dark) {
        close->setFixedSize(20, 20);
        close->setStyleSheet(kDarkClose);
        return;
    }
    close->setFixedSize(24, 24);
    close->setStyleSheet(kWhiteClose);
    maximize->setStyleSheet(kWhiteMaximize);
    minimize->setStyleSheet(kWhiteMinimize);
}

bool fitsScreen(const QSize& window, qreal devicePixelRatio, const QSize& screen)
{
    // Rounded scaled sizes: 1000 x 720 at ratio 1.5 gives 1500 x 1080, which fails on a 1920 x
    // 1080 screen because the height test is strict.
    const auto width = static_cast<int>(std::lround(window.width() * devicePixelRatio));
    const auto height = static_cast<int>(std::lround(window.height() * devicePixelRatio));
    return width <= screen.width() && height < screen.height();
}

void moveToCenterOf(QWidget* window, const QWidget* other)
{
    if (other == nullptr)
        return;
    const QRect area = other->geometry();
    // Integer halves: over 800 x 600 at (100, 100), a 568 x 464 window goes to (216, 168).
    window->move(area.left() + (area.width() - window->width()) / 2,
                 area.top() + (area.height() - window->height()) / 2);
}

void bringToFront(QWidget* window)
{
    // A minimised window is first restored to normal, then shown, raised and activated.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    // winId gives the native handle that the Win32 calls need.
    const auto handle = reinterpret_cast<HWND>(window->winId());
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW;
    // The pair lifts the window to the top of the z-order and then clears the top-most flag, so it
    // ends in front without staying pinned above other windows.
    SetWindowPos(handle, HWND_TOPMOST, 0, 0, 0, 0, flags);
    SetWindowPos(handle, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

std::unique_ptr<QPropertyAnimation> startFadeIn(QWidget* window)
{
    // Created without a parent, so the returned pointer is its only owner; the caller must keep it
    // alive for the fade to finish.
    auto fade = std::make_unique<QPropertyAnimation>(window, "windowOpacity");
    fade->setDuration(kFadeMilliseconds);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->start();
    return fade;
}

} // namespace qm::frame
