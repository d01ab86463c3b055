// The dialog in which the user picks the local folder of the sync space and starts syncing for
// the first time: a default folder under the profile, a picker for another parent folder, the
// service's check, a warning when the folder already holds files, then the sync root, the
// Explorer entries and the first-use time stamp. One instance, made hidden on the main thread
// and kept until the program ends; run modally by the introduction window and by the settings
// window (execWithFadeIn gives 1 exactly when sync was started).
#pragma once

#include <QString>

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/ui/frame/DialogBase.h"

namespace Ui {
class FirstUseWindow;
}

class ClashTipWindow;
class QCloseEvent;
class QMoveEvent;

class FirstUseWindow : public DialogBase, public SingletonInstance<FirstUseWindow> {
    Q_OBJECT
    friend class SingletonInstance<FirstUseWindow>;

public:
    ~FirstUseWindow() override;

    // The folder a start would use, as the field shows it.
    QString cachePathText() const;
    // The conflict dialog while one is open; null otherwise.
    ClashTipWindow* clashTipWindow() const { return clashTipWindow_; }

public slots:
    // A first start from the introduction window: the run, then the sync space window.
    void slotShowWindow();
    void onOpenSelectCacheDirectory();
    // Checks the folder and starts sync with it; a press while a start runs is ignored.
    void onOk();
    void onClose();

protected:
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    FirstUseWindow();
    QString getDefaultSyncPath();
    bool isDirEmpty(QString path);
    void writeTimeStamp();
    // The steps of onOk: the service's check and the conflict question, then the start.
    bool mayStartIn(const QString& folder);
    bool askToMerge(const QString& folder);
    void startIn(const QString& folder);

    Ui::FirstUseWindow* form_;
    ClashTipWindow* clashTipWindow_ = nullptr; // owned by itself (deleted on close)
    bool starting_ = false;                     // a start runs: further presses are ignored
};
