/*
 * Fills a GUID from 16 bytes of getrandom, then sets its version and variant bits.
 */
#include "platform/com/GuidCreation.h"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include "platform/base/WinError.h"

HRESULT CoCreateGuid(GUID* guid)
{
    if (guid == nullptr)
        return E_INVALIDARG;
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof(bytes)) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        // A call cut off by a signal is retried; any other failure, or a call that gives no bytes,
        // returns E_FAIL.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return E_FAIL;
        filled += static_cast<size_t>(got);
    }
    std::memcpy(&guid->Data1, bytes, 4);
    std::memcpy(&guid->Data2, bytes + 4, 2);
    std::memcpy(&guid->Data3, bytes + 6, 2);
    std::memcpy(guid->Data4, bytes + 8, 8);
    // The top four bits of Data3 become 4 (the version), and the top two bits of Data4[0] become
    // 10 (the variant).
    guid->Data3 = static_cast<std::uint16_t>((guid->Data3 & 0x0FFFu) | 0x4000u);
    guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3Fu) | 0x80u);
    return S_OK;
}
