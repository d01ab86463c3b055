// screengrab: writes a PNG of the whole primary screen of the X display in $DISPLAY.
//   screengrab [--trim] FILE.png
// --trim cuts the picture to what is drawn on the empty screen: the smallest rectangle holding
// every pixel that differs from the screen's background (the colour of its four corners).
// Exit code 0 when the file was written, 1 when there is no screen or the file could not be
// written, 2 for a wrong command line.
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "tools/toolsupport/ToolMessages.h"

namespace {

// The drawn part of the screen; the whole screen when its corners differ (nothing to cut).
QImage trimmed(const QImage& screen)
{
    const QRgb background = screen.pixel(0, 0);
    const int right = screen.width() - 1;
    const int bottom = screen.height() - 1;
    if (screen.pixel(right, 0) != background || screen.pixel(0, bottom) != background ||
        screen.pixel(right, bottom) != background)
        return screen;
    QRect drawn;
    for (int y = 0; y <= bottom; ++y)
        for (int x = 0; x <= right; ++x)
            if (screen.pixel(x, y) != background)
                drawn |= QRect(x, y, 1, 1);
    return drawn.isEmpty() ? screen : screen.copy(drawn);
}

} // namespace

int main(int argc, char** argv)
{
    const bool trim = argc == 3 && std::string(argv[1]) == "--trim";
    if (argc != 2 && !trim)
        return qm::tools::usageError("screengrab", "one file name expected", "screengrab [--trim] FILE.png");
    const std::string file = argv[argc - 1];
    qputenv("QT_QPA_PLATFORM", "xcb"); // the real display, never the offscreen one
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return qm::tools::failure("screengrab", "no screen on the display");
    const QImage picture = screen->grabWindow(0).toImage();
    if (picture.isNull() || !(trim ? trimmed(picture) : picture).save(QString::fromStdString(file), "PNG"))
        return qm::tools::failure("screengrab", "the screen could not be written to " + file);
    return 0;
}
