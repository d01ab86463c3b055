#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "Corvane/src/ui/frame/MessageWindow.h"
#include "tests/support/QtTestBed.h"

namespace {

class TestBed : public qmtest::QtMachineTest {};

void waitForAButtonThatNeverComes()
{
    MessageWindow window;
    qmtest::ModalDriver driver("noSuchButton", 300);
    window.showMessage(0, "m", "t");
}

// A modal that nobody can drive fails the test and is closed; the wait ends.
TEST_F(TestBed, WatchdogFailsInsteadOfHanging)
{
    EXPECT_NONFATAL_FAILURE(waitForAButtonThatNeverComes(), "came up in time");
}

// A modal whose button does not end it fails the test within the bound and is closed.
TEST_F(TestBed, WatchdogFailsWhenTheDrivenModalDoesNotEnd)
{
    const auto pressButtonThatLeavesTheModalOpen = [] {
        QDialog dialog;
        auto* stay = new QPushButton("stay", &dialog);
        stay->setObjectName("stay");
        qmtest::ModalDriver driver("stay", 300);
        dialog.exec();
        EXPECT_TRUE(driver.driven());
    };
    EXPECT_NONFATAL_FAILURE(pressButtonThatLeavesTheModalOpen(), "did not end in time");
}

// Popups are driven too: a menu run is closed and returns no choice.
TEST_F(TestBed, PopupsAreDriven)
{
    QMenu menu;
    menu.addAction("保持离线可用");
    qmtest::ModalDriver driver("");
    EXPECT_EQ(menu.exec(QPoint(10, 10)), nullptr);
    EXPECT_TRUE(driver.driven());
}

TEST_F(TestBed, BlankPicturesAreNotDrawn)
{
    QImage transparent(64, 64, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    QImage white(64, 64, QImage::Format_ARGB32);
    white.fill(Qt::white);
    QImage drawn = white.copy();
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x3C, 0x80, 0xFF));
    painter.drawEllipse(8, 8, 40, 40);
    painter.end();
    EXPECT_FALSE(qmtest::looksDrawn(transparent));
    EXPECT_FALSE(qmtest::looksDrawn(white));
    EXPECT_TRUE(qmtest::looksDrawn(drawn));
}

} // namespace
