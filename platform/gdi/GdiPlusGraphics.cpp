/*
 * Draws one Image into another. A Graphics is bound to a target image whose status must be Ok.
 * DrawImage clips the destination rectangle to the target, maps each covered target pixel's centre
 * back into the source, and samples there, either the nearest pixel or a bilinear mix. It then
 * lays the sample over the existing target pixel with straight-alpha blending. Pixels clamps
 * coordinates, so samples beyond the edge repeat the border pixels.
 */
#include <algorithm>
#include <cmath>

#include "platform/gdi/GdiPlus.h"
#include "platform/gdi/PixelBlend.h"

namespace Gdiplus {
namespace {

struct Pixels {
    const std::vector<std::uint32_t>& data;
    int width;
    int height;

    // Clamping makes positions off the image read the nearest edge pixel. For example, x of -1
    // reads column 0.
    std::uint32_t at(int x, int y) const
    {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return data[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// Each channel of four neighbours weighted by the sample point's distances to them.
std::uint32_t bilinear(const Pixels& source, double x, double y)
{
    // floor, unlike truncation, moves negative positions down. x of -0.25 gives left -1, which the
    // clamp in at turns into column 0.
    const int left = static_cast<int>(std::floor(x)), top = static_cast<int>(std::floor(y));
    // Both fractions lie in [0, 1), and the four weights built from them sum to 1.
    const double fx = x - left, fy = y - top;
    const std::uint32_t corners[4] = {source.at(left, top), source.at(left + 1, top), source.at(left, top + 1),
                                      source.at(left + 1, top + 1)};
    const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    std::uint32_t result = 0;
    // Each of the four bytes, alpha included, is mixed on its own without first multiplying by
    // alpha.
    for (int shift = 0; shift < 32; shift += 8) {
        double channel = 0;
        for (int i = 0; i < 4; ++i)
            channel += weights[i] * ((corners[i] >> shift) & 0xFF);
        // Rounds to the nearest value and keeps the result within a byte before moving it back
        // into place.
        result |= static_cast<std::uint32_t>(std::lround(std::clamp(channel, 0.0, 255.0))) << shift;
    }
    return result;
}

} // namespace

Graphics::Graphics(Image* target) : target_(target)
{
    // A target that failed to build counts as InvalidParameter, and every later call returns this
    // stored status.
    status_ = !standin::gdiplusReady() ? GdiplusNotInitialized
              : target == nullptr || target->GetLastStatus() != Ok ? InvalidParameter
                                                                   : Ok;
}

Graphics* Graphics::FromImage(Image* target)
{
    // The noexcept operator new returns null while GDI+ is not started. In that case no Graphics
    // is built and the caller receives null.
    return new Graphics(target);
}

Status Graphics::SetInterpolationMode(InterpolationMode mode)
{
    if (status_ != Ok)
        return status_;
    // Only modes 0 to 7 are accepted, so InterpolationModeInvalid is refused.
    if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
        return InvalidParameter;
    mode_ = mode;
    return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height)
{
    if (status_ != Ok)
        return status_;
    if (image == nullptr || image->GetLastStatus() != Ok || width <= 0 || height <= 0)
        return InvalidParameter;
    const Pixels source{image->pixels_, static_cast<int>(image->width_), static_cast<int>(image->height_)};
    // Source pixels per target pixel. A 4-pixel-wide image drawn 2 wide gives 2.0.
    const double scaleX = static_cast<double>(source.width) / width;
    const double scaleY = static_cast<double>(source.height) / height;
    const int targetWidth = static_cast<int>(target_->width_), targetHeight = static_cast<int>(target_->height_);
    // Only rows and columns inside both the target and the requested rectangle are visited. A
    // rectangle partly off the target is clipped, not refused.
    for (int row = std::max(0, y); row < std::min(targetHeight, y + height); ++row) {
        for (int column = std::max(0, x); column < std::min(targetWidth, x + width); ++column) {
            // Maps the pixel centre. With a scale of 2, column x gives (0.5 * 2) - 0.5 = 0.5,
            // halfway between source columns 0 and 1. Nearest mode rounds that to column 1.
            const double sx = (column - x + 0.5) * scaleX - 0.5, sy = (row - y + 0.5) * scaleY - 0.5;
            const std::uint32_t sample = mode_ == InterpolationModeNearestNeighbor
                                             ? source.at(static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy)))
                                             : bilinear(source, sx, sy);
            // The row-major index into the target, which starts with its top row.
            std::uint32_t& pixel = target_->pixels_[static_cast<std::size_t>(row) * target_->width_ + column];
            pixel = standin::sourceOver(sample, pixel);
        }
    }
    return Ok;
}

} // namespace Gdiplus
