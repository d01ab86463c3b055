/*
 * Converts between a 64-bit file id and the 8-byte little-endian placeholder identity, and owns
 * the buffer that the basic-info query fills. leadingIdentity reads back exactly the bytes
 * placeholderIdentity writes, so a round trip returns the same id, negative ids included.
 */
#include "Corvane/src/cloudfiles/PlaceholderInfo.h"

#include <cstddef>

namespace CloudFiles {

std::array<BYTE, kIdentityLength> placeholderIdentity(std::int64_t fileId)
{
    std::array<BYTE, kIdentityLength> bytes{};
    const auto bits = static_cast<std::uint64_t>(fileId);
    // Byte i holds bits 8i to 8i+7, so id 0x0102 becomes 02 01 00 00 00 00 00 00.
    for (DWORD i = 0; i < kIdentityLength; ++i)
        bytes[i] = static_cast<BYTE>(bits >> (8 * i));
    return bytes;
}

PlaceholderInfo PlaceholderInfo::allocate()
{
    PlaceholderInfo info;
    info.buffer_.reset(new BYTE[kBufferSize]());
    return info;
}

const CF_PLACEHOLDER_BASIC_INFO* PlaceholderInfo::get() const
{
    return reinterpret_cast<const CF_PLACEHOLDER_BASIC_INFO*>(buffer_.get());
}

std::int64_t PlaceholderInfo::leadingIdentity() const
{
    if (!buffer_)
        return 0;
    // Reads at the FileIdentity offset inside the buffer. The buffer starts zeroed, so bytes past
    // a shorter identity count as zero.
    const BYTE* identity = buffer_.get() + offsetof(CF_PLACEHOLDER_BASIC_INFO, FileIdentity);
    std::uint64_t bits = 0;
    for (DWORD i = 0; i < kIdentityLength; ++i)
        bits |= static_cast<std::uint64_t>(identity[i]) << (8 * i);
    return static_cast<std::int64_t>(bits);
}

} // namespace CloudFiles
