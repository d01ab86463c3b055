// The settings window of the sync space: restarts Explorer, opens the help page, switches the
// Explorer entry and the desktop shortcut, and moves the sync folder. Created by the sync space
// window with itself as parent, over which it lays a half-transparent backdrop; a click on the
// backdrop below its top strip closes the window. Deletes itself when closed.
#pragma once

#include <string>

#include <QString>

#include "Corvane/src/ui/frame/MainWindowBase.h"

namespace Ui {
class SettingWindow;
}

class SettingWindow : public MainWindowBase {
    Q_OBJECT
public:
    explicit SettingWindow(QWidget* parent = nullptr);
    ~SettingWindow() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Read by the owner and by tests: the backdrop over the parent (null without a parent) and
    // whether the window is idle (false while the sync folder is being changed).
    QWidget* backdrop() const { return backdrop_; }
    bool isIdle() const { return idle_; }

public slots:
    void onClose();
    void onOk();
    void onCancel();
    void onRestartExplorer();
    void onHelp();
    void onOpenSelectCacheDirectory();
    void onExplorerNavigation(int state);
    void onDesktopIcon(int state);
    void onStopSyncSpace(int checked);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectControls();
    void setContentHeight(int height);
    void initData();
    void createMaskWidget(QWidget* parent);
    void showMessage(int type, const QString& title, const QString& text);
    QString checkedNewFolder(const QString& answer);
    bool passesLateChecks(const QString& folder);
    void changeSyncFolder(const QString& folder);
    static std::string desktopShortcutPath();
    void updateSyncSpaceState(bool enabled);
    QString extractResourceFile(const QString& resourcePath);
    void beginBusy();
    void endBusy();

    Ui::SettingWindow* form_;
    QWidget* backdrop_ = nullptr;
    bool idle_ = true;
    bool closePending_ = false;
};
