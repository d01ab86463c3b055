// One colour laid over another ("source over"), with straight alpha, in 0xAARRGGBB words.
#pragma once

#include <cstdint>

namespace standin {

inline std::uint32_t sourceOver(std::uint32_t top, std::uint32_t bottom)
{
    const unsigned topAlpha = top >> 24;
    if (topAlpha == 255 || (bottom >> 24) == 0)
        return top;
    const unsigned bottomAlpha = (bottom >> 24) * (255 - topAlpha) / 255;
    const unsigned alpha = topAlpha + bottomAlpha;
    std::uint32_t result = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned channel = (((top >> shift) & 0xFF) * topAlpha + ((bottom >> shift) & 0xFF) * bottomAlpha) / alpha;
        result |= (channel & 0xFF) << shift;
    }
    return result;
}

} // namespace standin
