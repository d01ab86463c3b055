// Opening items and reading and setting their placeholder states.
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/PlaceholderCalls.h"

namespace CloudFiles {
namespace {

// An item removed after its attributes were read is missing, as when they could not be read:
// no failure of the engine's.
bool isGone(HRESULT result)
{
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

} // namespace

// An empty path, or one whose attributes cannot be read (a missing item included), gives an empty
// handle and logs nothing.
PlaceholderHandle openPlaceholder(const std::string& path)
{
    if (path.empty())
        return {};
    const DWORD attributes = GetFileAttributesW(utf8ToWide(toLongPath(path)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    return openPlaceholder(path, attributes);
}

// The attributes choose how the item is opened: folders through the Cloud Files API with an
// oplock, files with CreateFileW. The kind stored in the handle later picks the matching close
// call. A missing item is not logged; other failures are.
PlaceholderHandle openPlaceholder(const std::string& path, DWORD attributes)
{
    const std::string longPath = toLongPath(path);
    const std::wstring wide = utf8ToWide(longPath);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        HANDLE handle = nullptr;
        const HRESULT result = CfOpenFileWithOplock(wide.c_str(), CF_OPEN_FILE_FLAG_NONE, &handle);
        if (FAILED(result)) {
            if (!isGone(result))
                spdlog::error("Could not open handle for {},result:{}", path, resultText(result));
            return {};
        }
        return PlaceholderHandle(handle, PlaceholderHandle::Kind::CloudFiles);
    }
    // Desired access 0 asks for neither read nor write access, and share mode 0 asks for an
    // exclusive open while the handle lives.
    HANDLE handle = CreateFileW(wide.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (!isGone(HRESULT_FROM_WIN32(error)))
            spdlog::error("Could not CreateFile for longpath: {},with error::{}", longPath, lastErrorText(error));
        return {};
    }
    return PlaceholderHandle(handle, PlaceholderHandle::Kind::Win32);
}

namespace {

// The query fills a zeroed 160-byte buffer with CF_PLACEHOLDER_BASIC_INFO. Any failure gives an
// empty object, so callers cannot tell a missing item from one that is no placeholder.
PlaceholderInfo infoOfHandle(const PlaceholderHandle& handle)
{
    PlaceholderInfo info = PlaceholderInfo::allocate();
    DWORD returned = 0;
    const HRESULT result = CfGetPlaceholderInfo(handle.get(), CF_PLACEHOLDER_INFO_BASIC, info.data(),
                                                PlaceholderInfo::kBufferSize, &returned);
    if (FAILED(result))
        return {};
    return info;
}

} // namespace

// This overload reads the attributes first; the one below skips that read when the caller already
// has them.
PlaceholderInfo getPlaceholderInfo(const std::string& path)
{
    return infoOfHandle(openPlaceholder(path));
}

PlaceholderInfo getPlaceholderInfo(const std::string& path, DWORD attributes)
{
    return infoOfHandle(openPlaceholder(path, attributes));
}

bool isInSyncPlaceholder(const std::string& path)
{
    const PlaceholderInfo info = getPlaceholderInfo(path);
    // An item whose first 8 identity bytes are all zero counts as not in sync, even when the
    // platform reports it in sync.
    return info && info->InSyncState == CF_IN_SYNC_STATE_IN_SYNC && info.leadingIdentity() != 0;
}

CF_PIN_STATE getPinState(const std::string& path)
{
    const PlaceholderInfo info = getPlaceholderInfo(path);
    // An item whose information cannot be read reports CF_PIN_STATE_EXCLUDED, the same as an
    // excluded one.
    return info ? info->PinState : CF_PIN_STATE_EXCLUDED;
}

HRESULT applyPinState(const std::string& path, CF_PIN_STATE pinState, CF_SET_PIN_FLAGS flags)
{
    const PlaceholderHandle handle = openPlaceholder(path);
    // The handle is closed only on return, after the call has finished with it.
    return CfSetPinState(handle.get(), pinState, flags, nullptr);
}

bool setPinState(const std::string& path, CF_PIN_STATE pinState, CF_SET_PIN_FLAGS flags)
{
    const HRESULT result = applyPinState(path, pinState, flags);
    if (FAILED(result)) {
        spdlog::error("CfSetPinState failed. file={},{}", path, resultText(result));
        return false;
    }
    return true;
}

std::int64_t fileUsn(const std::string& path)
{
    const PlaceholderHandle handle = openPlaceholder(path);
    if (handle.empty())
        return 0;
    // The buffer holds the fixed record plus MAX_PATH wide characters for the name. The 8-byte
    // alignment lets the cast below read the 64-bit Usn field in place.
    alignas(8) unsigned char record[sizeof(USN_RECORD_V2) + 2 * MAX_PATH];
    DWORD returned = 0;
    // The value is used only when at least the fixed part of the record came back. Any failure
    // gives 0, the same as an item that cannot be opened.
    if (!DeviceIoControl(handle.get(), FSCTL_READ_FILE_USN_DATA, nullptr, 0, record, sizeof record, &returned,
                         nullptr) ||
        returned < sizeof(USN_RECORD_V2)) {
        spdlog::error("Reading the USN of {} failed: {}", path, lastErrorText(GetLastError()));
        return 0;
    }
    return reinterpret_cast<const USN_RECORD_V2*>(record)->Usn;
}

std::string resultText(HRESULT result)
{
    // The HRESULT is passed as a DWORD to the Win32 message lookup.
    return lastErrorText(static_cast<DWORD>(result));
}

LARGE_INTEGER fileTimeOf(const std::string& text)
{
    FILETIME time{};
    timeToFileTime(parseLocalTime(text), &time);
    LARGE_INTEGER value{};
    // The two 32-bit halves of the FILETIME become one 64-bit count in QuadPart, the form the
    // metadata time fields take.
    value.QuadPart = static_cast<LONGLONG>(fileTimeToUint64(time));
    return value;
}

} // namespace CloudFiles
