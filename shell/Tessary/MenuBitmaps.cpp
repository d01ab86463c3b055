/*
 * Makes menu bitmaps from this module's PNG resources: loadMenuBitmap reads the current DPI and
 * returns a cached handle for that picture and DPI if one exists. Otherwise it loads the bytes
 * with loadPngResource, redraws them at the scaled size with GDI+ and keeps the result in a cache
 * whose destructor deletes every handle.
 */
#include "shell/Tessary/MenuBitmaps.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "CommonPart/text/StringUtil.h"
#include "platform/gdi/GdiPlus.h"
#include "shell/Tessary/ModuleCount.h"

namespace qm::shell {
namespace {

constexpr UINT kDefaultDpi = 96;

// The bitmaps made so far, by picture and DPI; deleted with the module.
class BitmapCache {
public:
    ~BitmapCache()
    {
        for (const auto& entry : bitmaps_)
            DeleteObject(entry.second);
    }

    HBITMAP find(UINT resourceId, UINT dpi)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = bitmaps_.find({resourceId, dpi});
        return found != bitmaps_.end() ? found->second : nullptr;
    }

    // Keeps the bitmap, or the one another thread kept first (deleting this one).
    HBITMAP keep(UINT resourceId, UINT dpi, HBITMAP bitmap)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace keeps an existing entry: if two threads both missed in find and drew the same
        // picture, the later bitmap is deleted and both callers get the first.
        const auto [entry, added] = bitmaps_.emplace(std::make_pair(resourceId, dpi), bitmap);
        if (!added)
            DeleteObject(bitmap);
        return entry->second;
    }

private:
    std::mutex mutex_;
    std::map<std::pair<UINT, UINT>, HBITMAP> bitmaps_;
};

BitmapCache& bitmapCache()
{
    // Function-local static: built on first use, with thread-safe initialisation, and destroyed
    // when the module unloads.
    static BitmapCache cache;
    return cache;
}

// The effective DPI of the monitor nearest to the desktop; 96 without one or on failure.
UINT screenDpi()
{
    HMONITOR monitor = MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONEAREST);
    UINT dpiX = kDefaultDpi, dpiY = kDefaultDpi;
    if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        return kDefaultDpi;
    // Only dpiX is returned, for example 144 on a monitor scaled to 150%.
    return dpiX;
}

struct StreamRelease {
    void operator()(IStream* stream) const { stream->Release(); }
};

// The picture drawn at its size times dpi / 96 into a new 32-bit ARGB bitmap, as a handle.
HBITMAP scaledBitmap(const std::vector<BYTE>& bytes, UINT dpi)
{
    std::unique_ptr<IStream, StreamRelease> stream(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    if (!stream) {
        spdlog::error("IStream is null");
        return nullptr;
    }
    std::unique_ptr<Gdiplus::Bitmap> picture(new Gdiplus::Bitmap(stream.get()));
    if (!picture) {
        spdlog::error("bitmap is null.");
        return nullptr;
    }
    // GDI+ reports an undecodable stream through GetLastStatus, so this check is what rejects bad
    // PNG data.
    if (picture->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    // MulDiv rounds to nearest: a 16x16 picture becomes 24x24 at 144 DPI and 20x20 at 120 DPI.
    const int width = MulDiv(static_cast<int>(picture->GetWidth()), static_cast<int>(dpi), kDefaultDpi);
    const int height = MulDiv(static_cast<int>(picture->GetHeight()), static_cast<int>(dpi), kDefaultDpi);
    std::unique_ptr<Gdiplus::Bitmap> target(new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppARGB));
    if (!target || target->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    std::unique_ptr<Gdiplus::Graphics> graphics(Gdiplus::Graphics::FromImage(target.get()));
    if (!graphics || graphics->SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic) != Gdiplus::Ok ||
        graphics->DrawImage(picture.get(), 0, 0, width, height) != Gdiplus::Ok)
        return nullptr;
    HBITMAP bitmap = nullptr;
    if (target->GetHBITMAP(Gdiplus::Color(0xFF000000), &bitmap) != Gdiplus::Ok)
        return nullptr;
    return bitmap;
}

} // namespace

HBITMAP loadMenuBitmap(UINT resourceId)
{
    // Read on every call, so a scaling change yields a new cache entry instead of a stale size.
    const UINT dpi = screenDpi();
    if (HBITMAP kept = bitmapCache().find(resourceId, dpi))
        return kept;
    const std::wstring path = StringUtil::GetAppDirectory(moduleHandle()) + L"Tessary.dll";
    // GetModuleHandleW only finds an already loaded module and adds no reference to it.
    HMODULE module = GetModuleHandleW(path.c_str());
    // Only logged: with a null module, FindResourceW searches the process's executable instead.
    if (module == nullptr)
        spdlog::error("hModule is null.");
    const std::vector<BYTE> bytes = loadPngResource(module, resourceId);
    if (bytes.empty()) {
        spdlog::error("resourceData is null.");
        return nullptr;
    }
    HBITMAP bitmap = scaledBitmap(bytes, dpi);
    // A failed conversion is not cached, so the next call tries again.
    return bitmap != nullptr ? bitmapCache().keep(resourceId, dpi, bitmap) : nullptr;
}

std::vector<BYTE> loadPngResource(HMODULE module, UINT resourceId)
{
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"PNG");
    if (resource == nullptr) {
        spdlog::error("resourceInformationHandle is null.");
        return {};
    }
    const DWORD size = SizeofResource(module, resource);
    if (size == 0) {
        spdlog::error("resourceSize: {}", size);
        return {};
    }
    HGLOBAL handle = LoadResource(module, resource);
    if (handle == nullptr) {
        spdlog::error("resourceHandle is null.");
        return {};
    }
    const auto* data = static_cast<const BYTE*>(LockResource(handle));
    if (data == nullptr) {
        spdlog::error("resourceData is null.");
        return {};
    }
    // Copied out because LockResource only points into the module's mapped resource data.
    return std::vector<BYTE>(data, data + size);
}

} // namespace qm::shell
