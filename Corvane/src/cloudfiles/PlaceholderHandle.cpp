/*
 * Releases the handle a PlaceholderHandle owns and moves ownership between objects. A move leaves
 * the source empty, so only one object ever closes a given handle. close picks CfCloseHandle or
 * CloseHandle by the recorded kind.
 */
#include "Corvane/src/cloudfiles/PlaceholderHandle.h"

#include <utility>

namespace CloudFiles {

PlaceholderHandle::PlaceholderHandle(PlaceholderHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), kind_(std::exchange(other.kind_, Kind::Empty))
{
}

PlaceholderHandle& PlaceholderHandle::operator=(PlaceholderHandle&& other) noexcept
{
    // Without this check a self-move would close the very handle it then takes back.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        kind_ = std::exchange(other.kind_, Kind::Empty);
    }
    return *this;
}

void PlaceholderHandle::close()
{
    if (kind_ == Kind::CloudFiles)
        CfCloseHandle(handle_);
    else if (kind_ == Kind::Win32)
        CloseHandle(handle_);
    // After the reset a second close, as from the destructor, does nothing.
    handle_ = nullptr;
    kind_ = Kind::Empty;
}

} // namespace CloudFiles
