// Explains the difference between the sync space and a backup disk: a tip form (shown while the
// pointer rests on the badge) and a popup form with an OK button (shown when the program is
// asked to show itself before any sync root exists). Hidden until shown; made on the main thread.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/ui/frame/MainWindowBase.h"

class IntroduceWindow : public MainWindowBase, public SingletonInstance<IntroduceWindow> {
    Q_OBJECT
    friend class SingletonInstance<IntroduceWindow>;

public:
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
