// Bitmap handles. There is no screen to draw on: a bitmap is a block of 32-bit pixels
// (0xAARRGGBB, top row first) with its size, which a test reads back through standin::bitmapOf.
// Handles are counted, so a host can tell whether a module leaks them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/WinTypes.h"

using HGDIOBJ = void*;
using HBITMAP = void*;

// A bitmap of the size; only one plane of 32 bits per pixel is made here (ERROR_CALL_NOT_IMPLEMENTED
// for other forms). The pixels are copied from bits when given (width * height of them), else
// zero. Null with ERROR_INVALID_PARAMETER for a size of 0 or below.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
// Frees a bitmap; FALSE for a handle that is no live bitmap.
BOOL DeleteObject(HGDIOBJ object);

namespace standin {

struct BitmapData {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, row by row from the top
};

// A copy of a live bitmap's size and pixels; nothing for a handle that is none.
std::optional<BitmapData> bitmapOf(HBITMAP bitmap);
// Bitmaps made in this process and not yet deleted.
long liveBitmaps();

} // namespace standin
