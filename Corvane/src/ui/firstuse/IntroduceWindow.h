// Explains the difference between the sync space and a backup disk: a tip form (shown while the
// pointer rests on the title bar's badge) and a popup form with an OK button (shown when the
// program is asked to show itself before any sync root exists), whose OK leads to the first-use
// dialog. Hidden until shown; made and destroyed on the main thread.
#pragma once

#include <QPushButton>

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/ui/frame/MainWindowBase.h"

class IntroduceWindow : public MainWindowBase, public SingletonInstance<IntroduceWindow> {
    Q_OBJECT
    friend class SingletonInstance<IntroduceWindow>;

public:
    // The first call also installs the badge's hook, which asks for the instance at each hover.
    static IntroduceWindow* getInstance();
    // Forgets the instance and lets the event loop delete it, so that it may be called while one
    // of the window's own slots is still running; the next getInstance builds a fresh window.
    static void destroyInstance();

    void showTips();
    QPushButton* okButton() const { return okButton_; }

signals:
    void signalsShowFirstWindow();

public slots:
    void slotShowPopup();
    void onOk();

private:
    IntroduceWindow();
    void buildForm();
    void showForm(bool withOkButton, int contentHeight);

    QPushButton* okButton_ = nullptr;
};
