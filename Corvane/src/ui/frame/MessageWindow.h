// The program's one notice and confirmation box: showMessage lays the window out for a type
// (0 notice, 1 stop-sync confirmation, 2 success, 3 failure or status), shows it
// application-modal and waits in its own event loop until OK or a cancel; result() then tells
// which. Any close of a waiting window counts as a cancel.
#pragma once

#include <QEventLoop>

#include "Corvane/src/ui/frame/MainWindowBase.h"

namespace Ui {
class MessageWindow;
}

class MessageWindow : public MainWindowBase {
    Q_OBJECT
public:
    explicit MessageWindow(QWidget* owner = nullptr);
    ~MessageWindow() override;

    void showMessage(int type, const QString& message, const QString& title);
    bool result() const { return result_; }

public slots:
    void onOk();
    void onCancel();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void layOut(int type);
    void endWait(bool accepted);
    void finish(bool accepted);

    Ui::MessageWindow* form_;
    QEventLoop loop_;
    bool result_ = false;
    bool waiting_ = false;
    QWidget* owner_ = nullptr;
};
