// The basic placeholder information of one item, in an owned 160-byte buffer (room for 128
// identity bytes), or empty when the item is no placeholder or could not be read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/win32.h"

namespace CloudFiles {

// Every placeholder the program makes carries the cloud file id as exactly these 8 bytes,
// little-endian.
constexpr DWORD kIdentityLength = 8;
std::array<BYTE, kIdentityLength> placeholderIdentity(std::int64_t fileId);

class PlaceholderInfo {
public:
    static constexpr DWORD kBufferSize = 160;

    PlaceholderInfo() = default;
    // A zeroed buffer for the query to fill.
    static PlaceholderInfo allocate();

    explicit operator bool() const { return buffer_ != nullptr; }
    BYTE* data() { return buffer_.get(); }
    const CF_PLACEHOLDER_BASIC_INFO* get() const;
    const CF_PLACEHOLDER_BASIC_INFO* operator->() const { return get(); }

    // The first 8 identity bytes as a signed little-endian number (bytes beyond a shorter
    // identity read as zero); 0 for an empty object.
    std::int64_t leadingIdentity() const;

private:
    std::unique_ptr<BYTE[]> buffer_;
};

} // namespace CloudFiles
