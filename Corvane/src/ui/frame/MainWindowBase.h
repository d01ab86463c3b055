// The base of the sync program's top-level windows built on a plain widget: a frameless,
// translucent window with a 20-pixel shadow margin around a white rounded panel, its own title
// bar, dragging by the top zone, its own maximised state, a fit test on show and a fade-in.
#pragma once

#include <memory>

#include <QPropertyAnimation>
#include <QRect>
#include <QWidget>

#include "Corvane/src/ui/frame/TitleBar.h"
#include "Corvane/src/ui/frame/WindowDrag.h"

namespace Ui {
class MainWindowBase;
}

class MainWindowBase : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowBase(QWidget* parent = nullptr);
    ~MainWindowBase() override;

    void moveToCenter(QWidget* other);
    void showToFront();
    void showWithFadeIn();
    void setTitle(const QString& title);
    void setTitleHeight(int height);
    void setWholeWindowDraggable(bool draggable);
    void setTitleLineVisible(bool visible);
    void setMinimizeButtonVisible(bool visible);
    void setMaximizeButtonVisible(bool visible);
    void setCloseButtonStyle(bool dark);
    static QSize shadowSize(int width, int height);

    // State read by owners and tests.
    bool isMaximizedByFrame() const { return maximized_; }
    int dragZoneHeight() const { return drag_.zone; }
    const QPoint& dragOffset() const { return drag_.offset; }
    QPropertyAnimation* fadeAnimation() const { return fade_.get(); }

signals:
    void signalsClose();

public slots:
    void onMaxAndRestore(bool checked);
    void slotLogicalDotsPerInchChanged(double dpi);
    void onShowWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    Ui::MainWindowBase* ui_;

private:
    bool fitsItsScreen() const;

    qm::frame::WindowDrag drag_;
    qm::frame::TitleBar titleBar_;
    std::unique_ptr<QPropertyAnimation> fade_;
    bool maximized_ = false;
    QRect normalGeometry_;
};
