// Network adapters (IPv4 view). The list comes from the machine fact "networkAdapters" when it
// is set (an array of {"name", "description", "type": "ethernet" | "wifi" | "other" | number,
// "mac": "00:1A:2B:3C:4D:5E", "ipv4": ["192.168.1.10", ...]}), else from /sys/class/net and the
// interface addresses, in interface order, without loopback adapters.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8

#define MIB_IF_TYPE_OTHER 1
#define MIB_IF_TYPE_ETHERNET 6
#define MIB_IF_TYPE_PPP 23
#define MIB_IF_TYPE_LOOPBACK 24
#define IF_TYPE_IEEE80211 71

struct IP_ADDRESS_STRING {
    char String[16];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
    IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
};
using PIP_ADDR_STRING = IP_ADDR_STRING*;

struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    PIP_ADDR_STRING CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    std::time_t LeaseObtained;
    std::time_t LeaseExpires;
};
using PIP_ADAPTER_INFO = IP_ADAPTER_INFO*;

// Returns a Win32 code: NO_ERROR; ERROR_BUFFER_OVERFLOW with *size set to the bytes needed;
// ERROR_NO_DATA when there is no adapter; ERROR_INVALID_PARAMETER without a size. An adapter
// without an IPv4 address lists "0.0.0.0".
ULONG GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, ULONG* size);

namespace standin {

struct AdapterFact {
    std::string name;
    std::string description;
    UINT type = MIB_IF_TYPE_OTHER;
    std::vector<BYTE> address;
    std::vector<std::string> ipv4;
    DWORD index = 0;
};

// The adapters as GetAdaptersInfo lists them.
std::vector<AdapterFact> networkAdapters();

} // namespace standin
