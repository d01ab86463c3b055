// The test bed of the windows: one QApplication per test program (the platform comes from
// QT_QPA_PLATFORM: offscreen, or xcb under Xvfb), a fresh machine root per test, readers of
// what the windows asked of the desktop (the shell event log), modal drivers that never hang,
// and screenshots.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "tests/support/TestMachine.h"

namespace qmtest {

// Makes the program's QApplication on first use.
void ensureQtApplication();

// True when the windows run on a real X server (Xvfb) rather than offscreen.
bool onXServer();

// The shell events of one kind ("SetWindowPos", "ShellExecute", "MessageBox", "FolderPicker").
std::vector<nlohmann::json> shellEvents(const std::string& kind);

class QtMachineTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override; // closes every window a test left open
};

// Drives the next modal or popup widget: every 20 ms it looks for it and clicks the button of
// that object name in it (an empty name closes the widget). When nothing was driven, or the
// driven widget did not end, within the watchdog's time, the test fails and every window is
// closed, so a waiting loop ends.
class ModalDriver {
public:
    explicit ModalDriver(QString buttonName, int watchdogMilliseconds = 5000);
    // Also runs look(widget) on the widget just before it is driven (checks, screenshots).
    ModalDriver(QString buttonName, std::function<void(QWidget*)> look, int watchdogMilliseconds = 5000);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    bool driven() const { return driven_; }
    // The widget that was driven; null again once it is gone.
    QWidget* target() const { return target_.data(); }

private:
    void poll();

    QString buttonName_;
    std::function<void(QWidget*)> look_;
    QTimer poller_;
    QTimer watchdog_;
    bool driven_ = false;
    QPointer<QWidget> target_;
};

// grab() of the widget, saved as NAME.png in the screenshot folder (QM_SCREENSHOT_DIR, else
// "screenshots" in the current folder). Returns the image for checks.
QImage saveScreenshot(QWidget* widget, const QString& name);
// The windows as the user sees them: each later one drawn over the first at its place on the
// screen (a panel over the window it belongs to), saved as NAME.png. Returns the image.
QImage saveScreenshotOfWindows(const std::vector<QWidget*>& windows, const QString& name);

// At least a few colours and some opaque pixels: not a blank or fully transparent picture.
bool looksDrawn(const QImage& image);

// The family resolves to a font that holds the CJK characters (no boxes in screenshots).
bool fontHasCjk(const QString& family);

} // namespace qmtest
