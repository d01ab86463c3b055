// The "非备份盘" (non-backup) badge of the title bar. Hovering it shows the introduction tip
// below it; the introduction window is reached through a hook that its own code installs, so
// this widget stands without it (an empty hook does nothing).
#pragma once

#include <functional>

#include <QPoint>
#include <QTimer>
#include <QWidget>

class NonBackupTipsWidget : public QWidget {
    Q_OBJECT
public:
    // What the badge asks of the introduction window.
    struct IntroductionHook {
        std::function<void(const QPoint&)> showTipsAt; // move its outer top-left there, show the tip
        std::function<void()> hide;
        std::function<void()> showToFront;
    };
    static void setIntroductionHook(IntroductionHook hook);

    explicit NonBackupTipsWidget(QWidget* parent = nullptr);

public slots:
    void slotShowTimer();

public:
    const QTimer& showTimer() const { return timer_; }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool isBadge() const;

    QTimer timer_; // single shot, 200 ms; entering and leaving neither start nor stop it
};
