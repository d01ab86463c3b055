/*
 * Decodes a whole PNG held in memory with libpng's simplified API, as 32-bit BGRA words. Empty
 * input, bytes libpng cannot read, and pictures with a side of 0 or over 0x4000 are refused. When
 * the final read fails, picture is reset, so a caller never sees a size without pixels.
 */
#include "platform/gdi/PngDecoding.h"

#include <png.h>

namespace standin {
namespace {

constexpr unsigned kLargestSide = 0x4000;

} // namespace

bool decodePng(const std::vector<unsigned char>& bytes, DecodedPicture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // An empty vector is refused first, before libpng is given its data pointer. A zero result
    // from libpng means the header could not be read.
    if (bytes.empty() || png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return false;
    if (image.width == 0 || image.height == 0 || image.width > kLargestSide || image.height > kLargestSide) {
        // The image has to be freed once begin_read has succeeded, even when the size is refused.
        png_image_free(&image);
        return false;
    }
    // BGRA bytes are 0xAARRGGBB words on this little-endian machine.
    image.format = PNG_FORMAT_BGRA;
    picture.width = image.width;
    picture.height = image.height;
    picture.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    // A row stride of 0 lets libpng use the width as the row length. The null arguments ask for no
    // background and no colour map.
    if (png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        // The size was set before decoding, so it is cleared here along with any partly filled
        // pixels.
        picture = DecodedPicture{};
        return false;
    }
    return true;
}

} // namespace standin
