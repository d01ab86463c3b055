/*
 * Allocates system strings as one malloc block: a four-byte byte count, then the UTF-16 units,
 * then a zero unit. The caller holds a pointer just past the count, so freeing and measuring step
 * back kPrefix bytes to reach the block's start.
 */
#include "platform/com/Automation.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

} // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (text == nullptr)
        return nullptr;
    std::size_t units = 0;
    while (text[units] != 0)
        ++units;
    const std::uint32_t bytes = static_cast<std::uint32_t>(units * sizeof(OLECHAR));
    // Example: three units need 4 + 6 + 2 = 12 bytes.
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    auto* string = reinterpret_cast<OLECHAR*>(block + kPrefix);
    std::memcpy(string, text, bytes);
    string[units] = 0;
    return string;
}

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringLen(BSTR text)
{
    if (text == nullptr)
        return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
    return bytes / sizeof(OLECHAR);
}
