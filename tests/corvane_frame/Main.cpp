// The program's own main: its first line checks that the image bundle is registered already,
// as the sync program relies on from its first window on.
#include <QFile>
#include <gtest/gtest.h>

bool gBundleReadyAtMain = false;

int main(int argc, char** argv)
{
    gBundleReadyAtMain = QFile::exists(":/ico/sync_logo.ico");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
