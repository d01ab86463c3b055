/*
 * Fills the Image fields through the two Bitmap constructors. One reads a stream to its end and
 * decodes it as PNG. The other allocates zeroed, fully transparent pixels. Neither throws. Each
 * records failure in status_, and GetHBITMAP then returns that status before doing any work.
 * GetHBITMAP lays a copy of the pixels over the background colour and passes the result to
 * CreateBitmap.
 */
#include <new>

#include "platform/gdi/GdiPlus.h"
#include "platform/gdi/PixelBlend.h"
#include "platform/gdi/PngDecoding.h"

namespace Gdiplus {
namespace {

// Each Read asks for at most 64 KiB.
constexpr ULONG kReadChunk = 64 * 1024;
// A stream whose data would grow past 64 MiB is refused as a whole.
constexpr std::size_t kLargestStream = 64u * 1024 * 1024;

// The stream's bytes from its position to its end; false when a read fails.
bool readStream(IStream* stream, std::vector<unsigned char>& bytes)
{
    // The buffer is on the stack and reused for every chunk.
    unsigned char chunk[kReadChunk];
    for (;;) {
        ULONG read = 0;
        const HRESULT result = stream->Read(chunk, kReadChunk, &read);
        // The limit is checked before appending, so the vector never holds more than
        // kLargestStream bytes.
        if (FAILED(result) || bytes.size() + read > kLargestStream)
            return false;
        bytes.insert(bytes.end(), chunk, chunk + read);
        // A short read is taken as the end of the stream. A stream of exactly 128 KiB gives two
        // full reads and then a read of 0, which appends nothing and ends the loop.
        if (read < kReadChunk)
            return true;
    }
}

} // namespace

Bitmap::Bitmap(IStream* stream, BOOL)
{
    // The not-started check comes first, so a null stream before start-up reports
    // GdiplusNotInitialized.
    status_ = !standin::gdiplusReady() ? GdiplusNotInitialized : stream == nullptr ? InvalidParameter : Ok;
    if (status_ != Ok)
        return;
    try {
        std::vector<unsigned char> bytes;
        standin::DecodedPicture picture;
        if (!readStream(stream, bytes) || !standin::decodePng(bytes, picture)) {
            // A failed read and a picture that is not a PNG both report InvalidParameter.
            status_ = InvalidParameter;
            return;
        }
        width_ = picture.width;
        height_ = picture.height;
        pixels_ = std::move(picture.pixels);
    } catch (const std::bad_alloc&) {
        status_ = OutOfMemory;
    }
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format)
{
    if (!standin::gdiplusReady())
        status_ = GdiplusNotInitialized;
    else if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000)
        status_ = InvalidParameter;
    else if (format != PixelFormat32bppARGB)
        status_ = NotImplemented;
    if (status_ != Ok)
        return;
    width_ = static_cast<UINT>(width);
    height_ = static_cast<UINT>(height);
    try {
        // The size cannot overflow, because each side is at most 0x4000. Zero words are
        // transparent black.
        pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
    } catch (const std::bad_alloc&) {
        status_ = OutOfMemory;
    }
}

Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* bitmap)
{
    if (bitmap == nullptr)
        return InvalidParameter;
    *bitmap = nullptr;
    if (status_ != Ok)
        return status_;
    // The blend works on a copy, so the Image keeps its own alpha for later drawing.
    std::vector<std::uint32_t> pixels(pixels_);
    // Wherever a pixel's alpha is 255, the background has no effect on it.
    for (std::uint32_t& pixel : pixels)
        pixel = standin::sourceOver(pixel, background.GetValue());
    *bitmap = CreateBitmap(static_cast<int>(width_), static_cast<int>(height_), 1, 32, pixels.data());
    // A failed CreateBitmap leaves *bitmap null and reports Win32Error.
    return *bitmap != nullptr ? Ok : Win32Error;
}

} // namespace Gdiplus
