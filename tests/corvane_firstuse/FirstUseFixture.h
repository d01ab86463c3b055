// A machine logged in to a local cloud in-process, with no sync root yet, and the windows of the
// first-use path on the Qt main thread (offscreen, or xcb under Xvfb), made with the signal
// station as at start-up. Each test gets a fresh introduction and first-use dialog; the provider
// is stopped after it.
#pragma once

#include <string>
#include <vector>

#include <QString>

#include "Corvane/src/ui/firstuse/FirstUseWindow.h"
#include "tests/corvane_provider/ProviderFixture.h"

namespace firstusetest {

class FirstUseTest : public providertest::ProviderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static FirstUseWindow* dialog() { return FirstUseWindow::getInstance(); }
    // Puts the folder into the dialog's field, as a pick would.
    static void chooseFolder(const QString& folder);
    // Runs the dialog and presses "开始使用" in it; the run's result.
    static int runAndStart();
    // The usage events sent since the test began, in order.
    const std::vector<std::string>& usageEvents() const { return events_; }
    // The requests that reached the service's folder check so far.
    size_t checkRequests() const;

    std::vector<std::string> events_;
};

} // namespace firstusetest
