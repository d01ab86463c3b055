// The part of GDI+ that turns a PNG picture into a bitmap handle of another size: start-up and
// shut-down, bitmaps decoded from a stream or made empty in 32-bit ARGB, drawing one image
// into another with scaling, and the bitmap handle of an image.
//
// As on Windows, nothing works before GdiplusStartup: objects made with new are null, and
// objects made otherwise report GdiplusNotInitialized. Pictures are decoded with libpng (PNG
// only). Scaling filters every smooth interpolation mode bilinearly; NearestNeighbor picks.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/com/Streams.h"
#include "platform/gdi/Bitmaps.h"

namespace Gdiplus {

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    GdiplusNotInitialized = 18,
};

enum InterpolationMode {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

using ARGB = DWORD;
using PixelFormat = INT;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput;

// Ok and a token for the shut-down; InvalidParameter for a null token or input, or a version
// other than 1. Start-ups count: GDI+ stays ready until each has its shut-down.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

class Color {
public:
    Color() = default;
    Color(ARGB argb) : argb_(argb) {}
    ARGB GetValue() const { return argb_; }

private:
    ARGB argb_ = 0xFF000000;
};

// Objects allocated with new come from GDI+'s own memory: null while it is not started.
class GdiplusBase {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* object) noexcept;
};

class Image : public GdiplusBase {
public:
    UINT GetWidth() const { return width_; }
    UINT GetHeight() const { return height_; }
    Status GetLastStatus() const { return status_; }

protected:
    friend class Graphics;
    UINT width_ = 0;
    UINT height_ = 0;
    std::vector<std::uint32_t> pixels_; // 0xAARRGGBB, row by row from the top
    Status status_ = Ok;
};

class Bitmap : public Image {
public:
    // Decodes the stream's bytes from its current position.
    explicit Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    // A transparent bitmap; only PixelFormat32bppARGB is made here.
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    // A 32-bit bitmap handle of the image laid over the background colour.
    Status GetHBITMAP(const Color& background, HBITMAP* bitmap);
};

class Graphics : public GdiplusBase {
public:
    explicit Graphics(Image* target);
    static Graphics* FromImage(Image* target);
    Status SetInterpolationMode(InterpolationMode mode);
    // Draws the whole image scaled into the rectangle, blending it over what is there.
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status GetLastStatus() const { return status_; }

private:
    Image* target_ = nullptr;
    InterpolationMode mode_ = InterpolationModeBilinear;
    Status status_ = Ok;
};

} // namespace Gdiplus

namespace standin {

// Whether GDI+ is started in this process.
bool gdiplusReady();

} // namespace standin
