#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "platform/gdi/GdiPlus.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

using namespace Gdiplus;

// A PNG of the pixels (0xAARRGGBB), written with libpng.
std::vector<BYTE> pngOf(unsigned width, unsigned height, const std::vector<std::uint32_t>& pixels)
{
    // A first write with no buffer only stores the encoded size in size. The second fills a buffer
    // of that size, and the resize keeps just the bytes written. PNG_FORMAT_BGRA over 0xAARRGGBB
    // words matches their B, G, R, A byte order on a little-endian host.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<BYTE> bytes(size);
    png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

// Releases the stream when the Stream pointer goes away. unique_ptr skips the deleter for null, so
// a failed SHCreateMemStream is never released.
struct StreamRelease {
    void operator()(IStream* stream) const { stream->Release(); }
};
using Stream = std::unique_ptr<IStream, StreamRelease>;

class GdiTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        const GdiplusStartupInput input;
        ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    }
    void TearDown() override { GdiplusShutdown(token); }
    ULONG_PTR token = 0;
};

TEST_F(GdiTest, BitmapsKeepSizeAndPixelsAndAreCounted)
{
    // Counting from before keeps the check independent of bitmaps other tests left alive.
    const long before = standin::liveBitmaps();
    const std::uint32_t pixels[] = {0xFF102030, 0x80FFFFFF};
    HBITMAP bitmap = CreateBitmap(2, 1, 1, 32, pixels);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(standin::liveBitmaps(), before + 1);
    const auto data = standin::bitmapOf(bitmap);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->width, 2);
    EXPECT_EQ(data->pixels, std::vector<std::uint32_t>(std::begin(pixels), std::end(pixels)));
    EXPECT_TRUE(DeleteObject(bitmap));
    // A second delete of the same handle fails, and bitmapOf no longer finds it.
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_FALSE(standin::bitmapOf(bitmap));
    EXPECT_EQ(standin::liveBitmaps(), before);
    EXPECT_EQ(CreateBitmap(0, 4, 1, 32, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

TEST_F(GdiTest, APictureIsDecodedScaledAndHandedOverAsABitmap)
{
    // Two columns: opaque red and half-transparent blue.
    const std::vector<BYTE> png = pngOf(2, 2, {0xFFFF0000, 0x800000FF, 0xFFFF0000, 0x800000FF});
    Stream stream(SHCreateMemStream(png.data(), static_cast<UINT>(png.size())));
    ASSERT_TRUE(stream);
    std::unique_ptr<Bitmap> picture(new Bitmap(stream.get()));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->GetLastStatus(), Ok);
    EXPECT_EQ(picture->GetWidth(), 2u);
    Bitmap target(4, 4, PixelFormat32bppARGB);
    Graphics graphics(&target);
    ASSERT_EQ(graphics.SetInterpolationMode(InterpolationModeNearestNeighbor), Ok);
    // Nearest neighbour doubles each source pixel, so the first row of the 4 by 4 target reads
    // red, red, blue, blue. Pixel 3 is blue at alpha 0x80 over black: 0xFF times 0x80/0xFF gives
    // 0x80 in the blue byte.
    ASSERT_EQ(graphics.DrawImage(picture.get(), 0, 0, 4, 4), Ok);
    HBITMAP bitmap = nullptr;
    ASSERT_EQ(target.GetHBITMAP(Color(0xFF000000), &bitmap), Ok);
    const auto data = standin::bitmapOf(bitmap);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->width, 4);
    EXPECT_EQ(data->height, 4);
    EXPECT_EQ(data->pixels[0], 0xFFFF0000u);
    EXPECT_EQ(data->pixels[3], 0xFF000080u); // half blue over the opaque black background
    DeleteObject(bitmap);
    // Smooth modes blend neighbours: the middle of a 2-to-3 scale mixes both columns.
    Bitmap wider(3, 1);
    Graphics smooth(&wider);
    ASSERT_EQ(smooth.SetInterpolationMode(InterpolationModeHighQualityBicubic), Ok);
    ASSERT_EQ(smooth.DrawImage(picture.get(), 0, 0, 3, 1), Ok);
    ASSERT_EQ(wider.GetHBITMAP(Color(0x00000000), &bitmap), Ok);
    const std::uint32_t middle = standin::bitmapOf(bitmap)->pixels[1];
    // The low byte is blue and bits 16 to 23 are red, so both being non-zero means the middle
    // pixel took from both columns.
    EXPECT_GT(middle & 0xFF, 0u);
    EXPECT_GT((middle >> 16) & 0xFF, 0u);
    DeleteObject(bitmap);
    // The only stream made here is still held by stream until the end of the test.
    EXPECT_EQ(standin::liveMemStreams(), 1);
}

TEST_F(GdiTest, BrokenPicturesAndBadSizesFail)
{
    std::vector<BYTE> png = pngOf(2, 2, std::vector<std::uint32_t>(4, 0xFFFFFFFF));
    // Empty input, three bytes that are no PNG, and the first half of a valid PNG.
    const std::vector<std::vector<BYTE>> broken = {
        {}, {'n', 'o', 't'}, std::vector<BYTE>(png.begin(), png.begin() + static_cast<long>(png.size() / 2))};
    for (const auto& bytes : broken) {
        Stream stream(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
        Bitmap picture(stream.get());
        EXPECT_EQ(picture.GetLastStatus(), InvalidParameter) << bytes.size();
        // Starting from a non-null value shows GetHBITMAP setting the output to null on failure.
        HBITMAP bitmap = &bitmap;
        EXPECT_EQ(picture.GetHBITMAP(Color(), &bitmap), InvalidParameter);
        EXPECT_EQ(bitmap, nullptr);
    }
    EXPECT_EQ(Bitmap(nullptr).GetLastStatus(), InvalidParameter);
    EXPECT_EQ(Bitmap(0, 16).GetLastStatus(), InvalidParameter);
    EXPECT_EQ(Bitmap(16, 16, 0x00021808).GetLastStatus(), NotImplemented);
    Bitmap empty(2, 2);
    Graphics graphics(&empty);
    EXPECT_EQ(graphics.DrawImage(nullptr, 0, 0, 2, 2), InvalidParameter);
    EXPECT_EQ(graphics.SetInterpolationMode(InterpolationModeInvalid), InvalidParameter);
}

// A plain TEST, so no fixture has started GDI+. Start-ups are counted, and GDI+ stays ready until
// each one has been shut down.
TEST(GdiplusStopped, NothingIsMadeBeforeTheStartAndAfterTheLastShutdown)
{
    EXPECT_FALSE(standin::gdiplusReady());
    EXPECT_EQ(new Bitmap(16, 16), nullptr);
    EXPECT_EQ(Bitmap(16, 16).GetLastStatus(), GdiplusNotInitialized);
    EXPECT_EQ(Graphics::FromImage(nullptr), nullptr);
    ULONG_PTR first = 0, second = 0;
    const GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
    GdiplusShutdown(first);
    EXPECT_TRUE(standin::gdiplusReady()); // one start-up is still open
    GdiplusShutdown(second);
    EXPECT_FALSE(standin::gdiplusReady());
    GdiplusStartupInput wrongVersion;
    wrongVersion.GdiplusVersion = 3;
    EXPECT_EQ(GdiplusStartup(&first, &wrongVersion, nullptr), InvalidParameter);
    EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), InvalidParameter);
}

} // namespace
