/*
 * Makes the single QApplication, filters shell events by kind, and drives modal or popup widgets
 * from the event loop. A ModalDriver's poller looks for such a widget every 20 ms, lets an
 * optional callback look at it, then clicks its named button or closes it. A single-shot watchdog
 * fails the test and closes every window when that does not finish in time. The timers fire only
 * while an event loop runs, such as a modal's exec. Screenshots are grabbed and saved as PNG, and
 * small checks tell whether a picture was drawn and whether a font covers CJK.
 */
#include "tests/support/QtTestBed.h"

#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QRawFont>
#include <QWidget>

#include "platform/shelllog/ShellEventLog.h"

namespace qmtest {

namespace {

constexpr int kPollMilliseconds = 20;

// Prefers the active popup, then the active modal, then any visible modal top-level window that is
// shown but not active.
QWidget* modalOrPopup()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isModal())
            return top;
    return nullptr;
}

void closeEveryWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            top->close();
}

} // namespace

void ensureQtApplication()
{
    // Static because QApplication keeps references to argc and argv for its whole life; the
    // application itself is never deleted.
    static int argc = 1;
    static char name[] = "qmtest";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr)
        new QApplication(argc, argv);
}

bool onXServer()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

std::vector<nlohmann::json> shellEvents(const std::string& kind)
{
    std::vector<nlohmann::json> matching;
    // An event without an "event" key counts as "" and so never matches a non-empty kind.
    for (const nlohmann::json& event : standin::readShellEvents())
        if (event.value("event", "") == kind)
            matching.push_back(event);
    return matching;
}

void QtMachineTest::SetUp()
{
    ensureQtApplication();
}

void QtMachineTest::TearDown()
{
    closeEveryWindow();
    // Lets the close events be handled before the next test starts.
    QApplication::processEvents();
}

ModalDriver::ModalDriver(QString buttonName, int watchdogMilliseconds)
    : ModalDriver(std::move(buttonName), nullptr, watchdogMilliseconds)
{
}

ModalDriver::ModalDriver(QString buttonName, std::function<void(QWidget*)> look, int watchdogMilliseconds)
    : buttonName_(std::move(buttonName)), look_(std::move(look))
{
    poller_.setInterval(kPollMilliseconds);
    // The lambdas capture this; both timers are members, so they stop together with the driver and
    // never call into a destroyed object.
    QObject::connect(&poller_, &QTimer::timeout, [this] { poll(); });
    poller_.start();
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
        poller_.stop();
        if (driven_)
            ADD_FAILURE() << "the modal widget driven with \"" << buttonName_.toStdString() << "\" did not end in time";
        else
            ADD_FAILURE() << "no modal widget with \"" << buttonName_.toStdString() << "\" came up in time";
        // Closing every window ends any modal exec loop the test is blocked in, so a failure
        // cannot turn into a hang.
        closeEveryWindow();
    });
    watchdog_.start(watchdogMilliseconds);
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::poll()
{
    // After driving, polling goes on only to see the target vanish; the QPointer turns null when
    // the widget is deleted.
    if (driven_) {
        // The watchdog runs on until the driven widget is gone.
        if (target_.isNull() || !target_->isVisible()) {
            poller_.stop();
            watchdog_.stop();
        }
        return;
    }
    QWidget* widget = modalOrPopup();
    if (widget == nullptr)
        return;
    auto* button = buttonName_.isEmpty() ? nullptr : widget->findChild<QAbstractButton*>(buttonName_);
    // With a name, the widget waits until the named button exists and is visible; until then each
    // poll skips it.
    if (!buttonName_.isEmpty() && (button == nullptr || !button->isVisible()))
        return;
    target_ = widget;
    // Marked driven before look_ or the click run, so a poll reached from a nested event loop
    // inside them cannot drive the widget twice.
    driven_ = true;
    if (look_)
        look_(widget);
    if (button != nullptr)
        button->click();
    else
        widget->close();
}

namespace {

void savePicture(const QImage& image, const QString& name)
{
    QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    image.save(folder + '/' + name + ".png");
}

} // namespace

QImage saveScreenshot(QWidget* widget, const QString& name)
{
    const QImage image = widget->grab().toImage();
    savePicture(image, name);
    return image;
}

QImage saveScreenshotOfWindows(const std::vector<QWidget*>& windows, const QString& name)
{
    if (windows.empty())
        return QImage();
    // The first window's grab is the canvas. Each later one is drawn at its position relative to
    // the first: first at (100,100) and panel at (150,120) puts the panel at (50,20), clipped to
    // the canvas.
    QImage image = windows.front()->grab().toImage();
    QPainter painter(&image);
    for (std::size_t i = 1; i < windows.size(); ++i)
        painter.drawPixmap(windows[i]->pos() - windows.front()->pos(), windows[i]->grab());
    painter.end();
    savePicture(image, name);
    return image;
}

bool looksDrawn(const QImage& image)
{
    constexpr size_t kEnoughColours = 4;
    std::set<QRgb> colours;
    bool opaque = false;
    // Samples every second pixel in both directions and stops collecting colours once four are
    // found. Any fully opaque sampled pixel counts.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            opaque = opaque || qAlpha(pixel) == 255;
            if (colours.size() < kEnoughColours)
                colours.insert(pixel);
        }
    return opaque && colours.size() >= kEnoughColours;
}

bool fontHasCjk(const QString& family)
{
    const QRawFont raw = QRawFont::fromFont(QFont(family));
    // False when the family yields no valid raw font, or it lacks either of the two sampled CJK
    // characters.
    return raw.isValid() && raw.supportsCharacter(QChar(0x540C)) && raw.supportsCharacter(QChar(0x6B65));
}

} // namespace qmtest
