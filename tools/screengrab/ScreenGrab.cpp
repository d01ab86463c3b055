// screengrab: writes a PNG of the whole primary screen of the X display in $DISPLAY.
//   screengrab FILE.png
// Exit code 0 when the file was written, 1 when there is no screen or the file could not be
// written, 2 for a wrong command line.
#include <string>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "tools/toolsupport/ToolMessages.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return qm::tools::usageError("screengrab", "one file name expected", "screengrab FILE.png");
    const std::string file = argv[1];
    qputenv("QT_QPA_PLATFORM", "xcb"); // the real display, never the offscreen one
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return qm::tools::failure("screengrab", "no screen on the display");
    const QPixmap picture = screen->grabWindow(0);
    if (picture.isNull() || !picture.save(QString::fromStdString(file), "PNG"))
        return qm::tools::failure("screengrab", "the screen could not be written to " + file);
    return 0;
}
