// PNG pictures decoded into 32-bit pixels, for the GDI+ images.
#pragma once

#include <cstdint>
#include <vector>

namespace standin {

struct DecodedPicture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, row by row from the top
};

// False for bytes that are no whole PNG picture (or one too large to hold).
bool decodePng(const std::vector<unsigned char>& bytes, DecodedPicture& picture);

} // namespace standin
