// An owned handle of one Cloud Files call: empty, a Cloud Files handle or a Win32 file handle,
// closed by its own closing function when the object goes out of scope.
#pragma once

#include "platform/win32.h"

namespace CloudFiles {

class PlaceholderHandle {
public:
    enum class Kind { Empty, CloudFiles, Win32 };

    PlaceholderHandle() = default;
    PlaceholderHandle(HANDLE handle, Kind kind) : handle_(handle), kind_(kind) {}
    ~PlaceholderHandle() { close(); }
    PlaceholderHandle(PlaceholderHandle&& other) noexcept;
    PlaceholderHandle& operator=(PlaceholderHandle&& other) noexcept;
    PlaceholderHandle(const PlaceholderHandle&) = delete;
    PlaceholderHandle& operator=(const PlaceholderHandle&) = delete;

    // The handle to pass on; null for an empty one (the call it goes to then fails).
    HANDLE get() const { return handle_; }
    bool empty() const { return kind_ == Kind::Empty; }

private:
    void close();

    HANDLE handle_ = nullptr;
    Kind kind_ = Kind::Empty;
};

} // namespace CloudFiles
