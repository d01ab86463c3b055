// The dialog twin of MainWindowBase: the same frameless, shadowed look and title bar, built on
// QDialog so that an owner runs it modally and reads its result. No badge, no double-click
// handling, no maximised state of its own (maximising uses the platform's state).
#pragma once

#include <memory>

#include <QDialog>
#include <QPropertyAnimation>

#include "Corvane/src/ui/frame/TitleBar.h"
#include "Corvane/src/ui/frame/WindowDrag.h"

namespace Ui {
class DialogBase;
}

class DialogBase : public QDialog {
    Q_OBJECT
public:
    explicit DialogBase(QWidget* parent = nullptr);
    ~DialogBase() override;

    void moveToCenter(QWidget* other);
    // Shows the dialog in front and runs it; the result of the run (1 accepted, 0 otherwise).
    int showToFront();
    // As showToFront, with the fade-in started before the run.
    int execWithFadeIn();
    void setTitle(const QString& title);
    void setTitleHeight(int height);
    void setWholeWindowDraggable(bool draggable);
    void setTitleLineVisible(bool visible);
    void setMinimizeButtonVisible(bool visible);
    void setMaximizeButtonVisible(bool visible);
    void setCloseButtonStyle(bool dark);
    static QSize shadowSize(int width, int height);

    int dragZoneHeight() const { return drag_.zone; }
    QPropertyAnimation* fadeAnimation() const { return fade_.get(); }

signals:
    void signalsClose();

public slots:
    void onMaxAndRestore(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    Ui::DialogBase* ui_;

private:
    qm::frame::WindowDrag drag_;
    qm::frame::TitleBar titleBar_;
    std::unique_ptr<QPropertyAnimation> fade_;
};
