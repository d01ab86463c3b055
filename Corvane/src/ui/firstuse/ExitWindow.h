// Asks whether the user really leaves the sync space when the first-use dialog is closed:
// "开始使用" goes back to start sync (the run gives 1), "退出" asks the maintenance service to
// quit the program (0); the title bar's close button means neither (0, isClosedByTitle). Made
// on its caller's stack; it does not delete itself.
#pragma once

#include <QPushButton>

#include "Corvane/src/ui/frame/DialogBase.h"

class ExitWindow : public DialogBase {
    Q_OBJECT
public:
    explicit ExitWindow(QWidget* parent);

    bool isClosedByTitle() const { return closedByTitle_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* exitButton() const { return exit_; }

public slots:
    void onOk();
    void onCancel();
    void onClose();

private:
    void buildForm();

    bool closedByTitle_ = false;
    QPushButton* exit_ = nullptr;
    QPushButton* ok_ = nullptr;
};
