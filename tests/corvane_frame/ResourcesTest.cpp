/*
 * Checks the compiled-in Qt resource bundle under :/ico and :/png: that it is registered before
 * main, how many files each folder holds, which file is compressed, picture and icon sizes, and
 * case-sensitive paths. shapeOf reduces a picture to a per-pixel class map, and one test compares
 * those maps pairwise to show that related icons differ by more than colour. The last test reruns
 * the resource generator into a temporary folder and compares its output byte for byte with the
 * built resources.
 */
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/QtTestBed.h"

// Read only by RegisteredBeforeMain; the flag is set outside this file.
extern bool gBundleReadyAtMain;

namespace {

class Resources : public qmtest::QtMachineTest {};

QStringList entriesOf(const QString& folder, QDir::Filters filters)
{
    return QDir(folder).entryList(filters, QDir::Name);
}

TEST_F(Resources, RegisteredBeforeMain)
{
    EXPECT_TRUE(gBundleReadyAtMain);
}

TEST_F(Resources, FolderCounts)
{
    EXPECT_EQ(entriesOf(":/ico", QDir::Files).size(), 2);
    EXPECT_EQ(entriesOf(":/png", QDir::Files).size(), 57);
    EXPECT_EQ(entriesOf(":/png", QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"file"});
    EXPECT_EQ(entriesOf(":/png/file", QDir::Files).size(), 36);
}

TEST_F(Resources, OnlyPcLogoIsCompressedAndReadsWhole)
{
    QFile logo(":/ico/pc_logo.ico");
    ASSERT_TRUE(logo.open(QIODevice::ReadOnly));
    // QFile decompresses a compressed resource on read, so 168173 is the size of the whole icon
    // and not of the stored zlib data.
    EXPECT_EQ(logo.readAll().size(), 168173);
    int files = 0;
    for (const char* folder : {":/ico", ":/png"}) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QResource::Compression expected =
                path == ":/ico/pc_logo.ico" ? QResource::ZlibCompression : QResource::NoCompression;
            EXPECT_EQ(QResource(path).compressionAlgorithm(), expected) << path.toStdString();
            ++files;
        }
    }
    EXPECT_EQ(files, 95);
}

TEST_F(Resources, PictureSizes)
{
    struct Case {
        const char* path;
        QSize size;
    };
    const Case cases[] = {
        {":/png/close.png", {40, 40}},
        {":/png/sync_enter_pic.png", {1193, 550}},
        {":/png/sync_exit_pic.png", {641, 317}},
        {":/png/sync_setting_press.png", {64, 65}},
        {":/png/play.png", {48, 49}},
        {":/png/stop_sync_succeed.png", {36, 37}},
        {":/png/statusIcon.png", {40, 41}},
        {":/png/nothing_icon.png", {171, 168}},
        {":/png/file/type_folder_sync.png", {78, 78}},
        {":/png/file/file-link.png", {71, 60}},
        {":/png/file/pdf.png", {72, 72}},
    };
    for (const Case& c : cases) {
        QImageReader reader(c.path);
        // size() comes from the image header; read() then decodes the pixels and fails with a null
        // image on a broken file.
        EXPECT_EQ(reader.size(), c.size) << c.path;
        EXPECT_FALSE(reader.read().isNull()) << c.path;
    }
}

TEST_F(Resources, IconFilesHoldNineSizes)
{
    for (const char* path : {":/ico/sync_logo.ico", ":/ico/pc_logo.ico"}) {
        QImageReader reader(path);
        // Fatal, because the loop below walks imageCount() entries and the sorted list must have
        // exactly nine.
        ASSERT_EQ(reader.imageCount(), 9) << path;
        QList<int> sizes;
        for (int i = 0; i < reader.imageCount(); ++i) {
            ASSERT_TRUE(reader.jumpToImage(i));
            const QImage image = reader.read();
            ASSERT_FALSE(image.isNull()) << path << " image " << i;
            EXPECT_EQ(image.width(), image.height());
            EXPECT_TRUE(image.hasAlphaChannel());
            sizes.append(image.width());
        }
        // Sorted because the order of images inside an icon file is not fixed by this test.
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, (QList<int>{16, 24, 32, 48, 64, 72, 96, 128, 256})) << path;
    }
}

TEST_F(Resources, PathsAreCaseSensitive)
{
    EXPECT_TRUE(QFile::exists(":/png/file/android-apk.png"));
    // Each path differs from a real one only in the case of one folder, name or extension, so
    // every variant must be missing.
    for (const char* path : {":/png/Close.png", ":/PNG/close.png", ":/Ico/sync_logo.ico", ":/ico/sync_logo.ICO",
                             ":/png/file/PDF.png", ":/png/File/pdf.png", ":/png/statusicon.png"})
        EXPECT_FALSE(QFile::exists(path)) << path;
}

// A picture's shape, pixel by pixel: 0 clear, 1 the picture's main colour, 2 anything else
// (the symbol on a disc, the sign on a page). Colour alone does not make a shape.
QVector<int> shapeOf(const QImage& picture)
{
    // Converting to ARGB32 makes pixel() return alpha and colour in one known layout for any
    // stored format.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    // Only pixels with alpha of at least 128 are counted. The alpha is forced to 0xFF so that one
    // colour at different opacities counts as one colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= 128)
                ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb main = 0;
    // main ends as the most frequent opaque colour; among tied counts, the one kept depends on the
    // hash's visiting order.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts.value(main))
            main = it.key();
    QVector<int> shape;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Sum of absolute channel differences: a pixel (60, 128, 255) against a main colour of
            // (60, 128, 200) gives 55, which is under 60 and is classed as 1.
            const int distance = qAbs(qRed(pixel) - qRed(main)) + qAbs(qGreen(pixel) - qGreen(main)) +
                                 qAbs(qBlue(pixel) - qBlue(main));
            shape.append(qAlpha(pixel) < 128 ? 0 : distance < 60 ? 1 : 2);
        }
    return shape;
}

// Pictures that stand for different things differ in shape, not only in colour: a user tells
// the page buttons, the state icons, the check box states and the file types apart.
TEST_F(Resources, PicturesOfDifferentThingsDifferInShape)
{
    // Pictures are compared only within a set; pictures from different sets may look alike.
    const QStringList sets[] = {
        {"sync_floder_default", "sync_record_default"},
        {"sync_local_file_default", "sync_global_default", "sync_setting_default"},
        {"play", "pause", "btn_restore"},
        {"white_close", "white_max", "white_min", "white_restore"},
        {"icon_PC_inprogress", "icon_PC_finish", "icon_PC_outsync", "icon_PC_abnormal"},
        {"magnifying_glass", "not_accept", "alert"},
        {"checkbox-checked", "checkbox-unchecked"},
        {"file/word", "file/excel", "file/ppt", "file/image", "file/audio", "file/video", "file/zip", "file/txt",
         "file/unknown", "file/type-folder", "file/exe", "file/font"},
    };
    for (const QStringList& set : sets)
        for (int i = 0; i < set.size(); ++i)
            for (int j = i + 1; j < set.size(); ++j) {
                const QVector<int> a = shapeOf(QImage(":/png/" + set[i] + ".png"));
                const QVector<int> b = shapeOf(QImage(":/png/" + set[j] + ".png"));
                // Fatal, because the maps are compared index by index and a size mismatch would
                // read past the shorter one.
                ASSERT_EQ(a.size(), b.size()) << set[i].toStdString() << " " << set[j].toStdString();
                int differing = 0;
                for (int k = 0; k < a.size(); ++k)
                    differing += a[k] != b[k];
                // More than 2 percent of pixels must differ; for a 40 x 40 picture that is 1600 /
                // 50 = 32, so at least 33 pixels.
                EXPECT_GT(differing, a.size() / 50) << set[i].toStdString() << " and " << set[j].toStdString()
                                                    << " look alike";
            }
}

// The generator draws the same bytes on every run.
TEST_F(Resources, GeneratorIsRepeatable)
{
    // The temporary folder and its contents are removed when again goes out of scope.
    QTemporaryDir again;
    ASSERT_TRUE(again.isValid());
    QProcess generator;
    generator.start(QM_DRAW_RESOURCES, {again.path()});
    // Waits up to 120 s. A generator that does not finish or exits non-zero stops the test before
    // any comparison.
    ASSERT_TRUE(generator.waitForFinished(120000));
    ASSERT_EQ(generator.exitCode(), 0);
    QDirIterator it(QM_DRAWN_RESOURCES, QDir::Files, QDirIterator::Subdirectories);
    int compared = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile built(path);
        // The part of the path after the built folder's prefix names the same file inside the
        // temporary folder.
        QFile redrawn(again.path() + path.mid(QString(QM_DRAWN_RESOURCES).size()));
        ASSERT_TRUE(built.open(QIODevice::ReadOnly) && redrawn.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_TRUE(built.readAll() == redrawn.readAll()) << path.toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, 96); // the pictures and the resource list
}

} // namespace
