// screengrab: writes a PNG of the whole primary screen of the X display in $DISPLAY, or checks
// a picture.
//   screengrab [--trim] [--wait SECONDS] FILE.png
//   screengrab --check FILE.png
// --trim cuts the picture to what is drawn on the empty screen: the smallest rectangle holding
// every pixel that differs from the screen's background (the colour of its four corners).
// --wait grabs again, for at most SECONDS, until the screen shows something and two grabs in a
// row are equal: the windows have drawn and their layout has settled.
// A screen that shows nothing (every pixel of one colour) is never written: that is a failure.
// --check reads the picture instead and prints its size ("WIDTH HEIGHT"): exit code 1 when it
// cannot be read or shows nothing.
// Exit code 0 when the file was written, 1 when there is no screen, the screen shows nothing or
// the file could not be written, 2 for a wrong command line.
#include <cstdio>
#include <string>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include "tools/toolsupport/ToolMessages.h"

namespace {

constexpr const char* kUsage = "screengrab [--trim] [--wait SECONDS] FILE.png | screengrab --check FILE.png";
constexpr int kGrabPauseMs = 300;

struct Options {
    bool check = false;
    bool trim = false;
    int waitSeconds = 0;
    std::string file;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--check") {
            options.check = true;
        } else if (word == "--trim") {
            options.trim = true;
        } else if (word == "--wait" && i + 1 < argc) {
            const std::string seconds = argv[++i];
            if (seconds.empty() || seconds.size() > 4 || seconds.find_first_not_of("0123456789") != std::string::npos)
                return false;
            options.waitSeconds = std::stoi(seconds);
        } else if (options.file.empty() && !word.empty() && word.rfind("--", 0) != 0) {
            options.file = word;
        } else {
            return false;
        }
    }
    return !options.file.empty() && !(options.check && (options.trim || options.waitSeconds > 0));
}

// The smallest rectangle of pixels that differ from the background (the corners' colour); an
// empty one when the corners differ from each other (the whole screen is drawn) or nothing
// differs.
QRect drawnPart(const QImage& screen)
{
    const QRgb background = screen.pixel(0, 0);
    const int right = screen.width() - 1;
    const int bottom = screen.height() - 1;
    if (screen.pixel(right, 0) != background || screen.pixel(0, bottom) != background ||
        screen.pixel(right, bottom) != background)
        return screen.rect();
    QRect drawn;
    for (int y = 0; y <= bottom; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        int first = -1;
        int last = -1;
        for (int x = 0; x <= right; ++x) {
            if (line[x] == background)
                continue;
            if (first < 0)
                first = x;
            last = x;
        }
        if (first >= 0)
            drawn |= QRect(first, y, last - first + 1, 1);
    }
    return drawn;
}

QImage grab(QScreen* screen)
{
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The screen once it shows something and two grabs in a row are equal, or the last grab when
// the time runs out first.
QImage settledScreen(QScreen* screen, int waitSeconds)
{
    QImage picture = grab(screen);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < waitSeconds * 1000LL) {
        QThread::msleep(kGrabPauseMs);
        const QImage next = grab(screen);
        const bool settled = next == picture && !drawnPart(next).isEmpty();
        picture = next;
        if (settled)
            break;
    }
    return picture;
}

int checkPicture(const std::string& file)
{
    const QImage picture = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        return qm::tools::failure("screengrab", file + " is no picture that can be read");
    if (drawnPart(picture).isEmpty())
        return qm::tools::failure("screengrab", file + " shows nothing (one colour only)");
    std::printf("%d %d\n", picture.width(), picture.height());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return qm::tools::usageError("screengrab", "one file name expected, and whole seconds after --wait", kUsage);
    if (options.check)
        return checkPicture(options.file);
    qputenv("QT_QPA_PLATFORM", "xcb"); // the real display, never the offscreen one
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return qm::tools::failure("screengrab", "no screen on the display");
    const QImage picture = settledScreen(screen, options.waitSeconds);
    if (picture.isNull())
        return qm::tools::failure("screengrab", "the screen could not be read");
    const QRect drawn = drawnPart(picture);
    if (drawn.isEmpty())
        return qm::tools::failure("screengrab", "the screen shows nothing (one colour only); " + options.file +
                                                    " not written");
    const QImage written = options.trim ? picture.copy(drawn) : picture;
    if (!written.save(QString::fromStdString(options.file), "PNG"))
        return qm::tools::failure("screengrab", "the screen could not be written to " + options.file);
    return 0;
}
