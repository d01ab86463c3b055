/*
 * Keeps every bitmap made by CreateBitmap in one table behind a mutex, keyed by its handle. The
 * handle is the address of the heap-held BitmapData, so it stays unique for as long as the entry
 * lives. DeleteObject erases the entry, which frees the pixels. bitmapOf and liveBitmaps read the
 * same table under the same lock, so a handle is usable only between its CreateBitmap and its
 * DeleteObject.
 */
#include "platform/gdi/Bitmaps.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/LastError.h"

namespace {

std::mutex bitmapsMutex;
std::map<HBITMAP, std::unique_ptr<standin::BitmapData>> liveBitmapTable;

} // namespace

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits)
{
    if (planes != 1 || bitCount != 32) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto data = std::make_unique<standin::BitmapData>();
    data->width = width;
    data->height = height;
    // The product is taken in size_t. The largest accepted size is 0x4000 by 0x4000, which is
    // 268,435,456 pixels and fits. Every pixel starts at 0.
    data->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    // When bits is given, exactly width * height 32-bit words are read from it, for example 4 * 4
    // bytes for a 2-by-2 bitmap.
    if (bits != nullptr)
        std::memcpy(data->pixels.data(), bits, data->pixels.size() * sizeof(std::uint32_t));
    std::lock_guard<std::mutex> lock(bitmapsMutex);
    // The address is taken before the move. The unique_ptr keeps the same object, so the key still
    // matches the data it owns.
    HBITMAP handle = data.get();
    liveBitmapTable.emplace(handle, std::move(data));
    return handle;
}

BOOL DeleteObject(HGDIOBJ object)
{
    std::lock_guard<std::mutex> lock(bitmapsMutex);
    // erase reports how many entries it removed. A handle that was never made, or was already
    // deleted, removes none and gives FALSE.
    return liveBitmapTable.erase(object) != 0 ? TRUE : FALSE;
}

namespace standin {

std::optional<BitmapData> bitmapOf(HBITMAP bitmap)
{
    std::lock_guard<std::mutex> lock(bitmapsMutex);
    const auto found = liveBitmapTable.find(bitmap);
    if (found == liveBitmapTable.end())
        return std::nullopt;
    // Returns a copy of the data, so the caller keeps a snapshot that a later DeleteObject cannot
    // touch.
    return *found->second;
}

long liveBitmaps()
{
    std::lock_guard<std::mutex> lock(bitmapsMutex);
    return static_cast<long>(liveBitmapTable.size());
}

} // namespace standin
