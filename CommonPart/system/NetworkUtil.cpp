/*
 * Reads the adapter list with GetAdaptersInfo and picks the first Ethernet MAC address or the
 * first usable IPv4 address from it. Both lookups walk the adapters through their Next pointers
 * inside the one buffer, so the vector must outlive the walk. Each returns empty when nothing
 * fits.
 */
#include "CommonPart/system/SystemUtil.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The adapter list; the buffer starts with room for 16 records and grows to the size the
// system asks for, so machines with many adapters are read completely.
bool readAdapters(std::vector<IP_ADAPTER_INFO>& adapters)
{
    ULONG size = 16 * sizeof(IP_ADAPTER_INFO);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Rounds the requested bytes up to whole records, so 20.5 records' worth of bytes
        // allocates 21. A vector of records also keeps the buffer aligned for them.
        adapters.assign((size + sizeof(IP_ADAPTER_INFO) - 1) / sizeof(IP_ADAPTER_INFO), IP_ADAPTER_INFO{});
        size = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
        const ULONG result = GetAdaptersInfo(adapters.data(), &size);
        if (result == NO_ERROR)
            return true;
        // Any other result fails, including having no adapters; four overflows in a row also fail.
        if (result != ERROR_BUFFER_OVERFLOW)
            return false;
    }
    return false;
}

} // namespace

std::string readMacAddress()
{
    std::vector<IP_ADAPTER_INFO> adapters;
    if (!readAdapters(adapters))
        return {};
    for (const IP_ADAPTER_INFO* adapter = adapters.data(); adapter != nullptr; adapter = adapter->Next) {
        if (adapter->Type != MIB_IF_TYPE_ETHERNET || adapter->AddressLength != 6)
            continue;
        // Room for six two-digit lowercase hex bytes joined by colons plus the terminator, for
        // example "00:1a:2b:3c:4d:5e".
        char text[18] = {};
        std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", adapter->Address[0], adapter->Address[1],
                      adapter->Address[2], adapter->Address[3], adapter->Address[4], adapter->Address[5]);
        return text;
    }
    return {};
}

std::string getIpAddress()
{
    std::vector<IP_ADAPTER_INFO> adapters;
    if (!readAdapters(adapters))
        return {};
    for (const IP_ADAPTER_INFO* adapter = adapters.data(); adapter != nullptr; adapter = adapter->Next) {
        if (adapter->Type != MIB_IF_TYPE_ETHERNET && adapter->Type != IF_TYPE_IEEE80211)
            continue;
        for (const IP_ADDR_STRING* address = &adapter->IpAddressList; address != nullptr; address = address->Next) {
            const std::string text(address->IpAddress.String, strnlen(address->IpAddress.String, sizeof(address->IpAddress.String)));
            if (!text.empty() && text != "0.0.0.0" && text != "127.0.0.1")
                return text;
        }
    }
    return {};
}
