/*
 * Lets the title-bar badge drive an introduction window through a process-wide hook of callbacks,
 * set with setIntroductionHook and built empty on first use. Hover events and the single-shot
 * timer call those callbacks, and any callback left empty is skipped.
 */
#include "Corvane/src/ui/frame/NonBackupTipsWidget.h"

namespace {

constexpr int kShowDelayMilliseconds = 200;

NonBackupTipsWidget::IntroductionHook& hook()
{
    static NonBackupTipsWidget::IntroductionHook installed;
    return installed;
}

} // namespace

void NonBackupTipsWidget::setIntroductionHook(IntroductionHook installed)
{
    hook() = std::move(installed);
}

NonBackupTipsWidget::NonBackupTipsWidget(QWidget* parent) : QWidget(parent)
{
    timer_.setSingleShot(true);
    timer_.setInterval(kShowDelayMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &NonBackupTipsWidget::slotShowTimer);
}

void NonBackupTipsWidget::slotShowTimer()
{
    if (hook().showToFront)
        hook().showToFront();
}

bool NonBackupTipsWidget::isBadge() const
{
    return objectName() == QLatin1String("widgetBackupIcon");
}

void NonBackupTipsWidget::enterEvent(QEvent* event)
{
    // Only the widget named widgetBackupIcon reacts. The tip goes to the badge's global
    // bottom-left; for example, a badge at global (100, 20) that is 24 pixels high gives (100,
    // 44).
    if (isBadge() && hook().showTipsAt)
        hook().showTipsAt(mapToGlobal(QPoint(0, 0)) + QPoint(0, height()));
    QWidget::enterEvent(event);
}

void NonBackupTipsWidget::leaveEvent(QEvent* event)
{
    if (isBadge() && hook().hide)
        hook().hide();
    QWidget::leaveEvent(event);
}
