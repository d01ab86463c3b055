/*
 * Builds the adapter list behind GetAdaptersInfo, either from the networkAdapters fact or from the
 * host's interfaces, and packs it into the caller's single buffer in the Windows layout.
 * networkAdapters picks the source; adaptersFromFact and adaptersOfHost both produce AdapterFact
 * records with name, description, type, MAC bytes, IPv4 strings and index. GetAdaptersInfo places
 * all adapter records first and the extra address entries after them, linking both into lists that
 * point only inside that buffer.
 */
#include "platform/system/NetworkAdapters.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include "platform/base/LastError.h"
#include "platform/machine/MachineRoot.h"

namespace standin {
namespace {

// Linux link-layer types as read from /sys/class/net/<name>/type.
constexpr int kLinuxEther = 1;       // ARPHRD_ETHER
constexpr int kLinuxLoopback = 772;  // ARPHRD_LOOPBACK

std::vector<BYTE> parseMac(const std::string& text)
{
    std::vector<BYTE> bytes;
    size_t i = 0;
    // Accepts pairs of hex digits separated by ':' or '-', stopping after 8 bytes; any other shape
    // yields an empty address. Example: "00-1A-2B" gives 00 1A 2B, while "0:1A" fails because "0:"
    // parses only one digit.
    while (i < text.size() && bytes.size() < MAX_ADAPTER_ADDRESS_LENGTH) {
        size_t used = 0;
        unsigned long value = 0;
        try {
            // stoul throws on text with no hex digits; the catch turns that into an empty address.
            value = std::stoul(text.substr(i, 2), &used, 16);
        } catch (...) {
            return {};
        }
        if (used != 2 || value > 0xFF)
            return {};
        bytes.push_back(static_cast<BYTE>(value));
        i += 2;
        if (i == text.size())
            break;
        if (text[i] != ':' && text[i] != '-')
            return {};
        ++i;
    }
    return bytes;
}

UINT typeFromFact(const nlohmann::json& type)
{
    // An unsigned JSON number is taken as the Windows type code directly; a negative or fractional
    // number falls to MIB_IF_TYPE_OTHER, as does any unknown string.
    if (type.is_number_unsigned())
        return type.get<UINT>();
    if (type == "ethernet")
        return MIB_IF_TYPE_ETHERNET;
    if (type == "wifi")
        return IF_TYPE_IEEE80211;
    return MIB_IF_TYPE_OTHER;
}

std::vector<AdapterFact> adaptersFromFact(const nlohmann::json& list)
{
    std::vector<AdapterFact> adapters;
    DWORD index = 0;
    for (const auto& entry : list) {
        if (!entry.is_object())
            continue;
        AdapterFact adapter;
        // A missing name defaults by position among the object entries kept: the third one becomes
        // "adapter3".
        adapter.name = entry.value("name", "adapter" + std::to_string(index + 1));
        adapter.description = entry.value("description", adapter.name);
        adapter.type = typeFromFact(entry.value("type", nlohmann::json("other")));
        adapter.address = parseMac(entry.value("mac", std::string()));
        if (entry.contains("ipv4") && entry["ipv4"].is_array())
            for (const auto& ip : entry["ipv4"])
                if (ip.is_string())
                    adapter.ipv4.push_back(ip.get<std::string>());
        // Indices start at 1 and count only object entries, so skipped non-object entries leave no
        // gap.
        adapter.index = ++index;
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::string readLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<AdapterFact> adaptersOfHost()
{
    std::vector<AdapterFact> adapters;
    // if_nameindex returns an array ended by an entry with index 0, freed with if_freenameindex
    // once all entries are read.
    if (struct if_nameindex* names = ::if_nameindex()) {
        for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
            const std::string folder = std::string("/sys/class/net/") + n->if_name;
            const std::string type = readLine(folder + "/type");
            // An unreadable type file gives -1, which is neither loopback nor Ethernet, so the
            // adapter is kept as MIB_IF_TYPE_OTHER without a MAC.
            const int linuxType = type.empty() ? -1 : std::atoi(type.c_str());
            if (linuxType == kLinuxLoopback)
                continue;
            AdapterFact adapter;
            adapter.name = n->if_name;
            adapter.description = n->if_name;
            adapter.index = n->if_index;
            struct stat st {};
            // Wi-Fi is recognised only among Ethernet-type links, by a wireless or phy80211 entry
            // in the interface's sysfs folder.
            const bool wireless = ::stat((folder + "/wireless").c_str(), &st) == 0 ||
                                  ::stat((folder + "/phy80211").c_str(), &st) == 0;
            adapter.type = linuxType == kLinuxEther ? (wireless ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET)
                                                    : MIB_IF_TYPE_OTHER;
            if (linuxType == kLinuxEther)
                adapter.address = parseMac(readLine(folder + "/address"));
            adapters.push_back(std::move(adapter));
        }
        if_freenameindex(names);
    }
    ifaddrs* addresses = nullptr;
    if (getifaddrs(&addresses) == 0) {
        for (ifaddrs* a = addresses; a != nullptr; a = a->ifa_next) {
            // Only IPv4 entries are used; getifaddrs yields one entry per address, so an adapter
            // collects all its IPv4 addresses in that order, and addresses of skipped loopback
            // interfaces match no adapter.
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof(text));
            for (auto& adapter : adapters)
                if (adapter.name == a->ifa_name)
                    adapter.ipv4.push_back(text);
        }
        freeifaddrs(addresses);
    }
    // Sorting by interface index puts the list in interface order whatever order if_nameindex
    // returned.
    std::sort(adapters.begin(), adapters.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return adapters;
}

void copyText(char* target, size_t room, const std::string& text)
{
    // Copies at most room - 1 bytes and always terminates: a 20-character text in a 16-byte field
    // keeps 15 characters.
    const size_t length = std::min(room - 1, text.size());
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

void fillAddress(IP_ADDR_STRING& entry, const std::string& address)
{
    entry.Next = nullptr;
    copyText(entry.IpAddress.String, sizeof(entry.IpAddress.String), address);
    // The mask is always written as 0.0.0.0.
    copyText(entry.IpMask.String, sizeof(entry.IpMask.String), "0.0.0.0");
}

} // namespace

std::vector<AdapterFact> networkAdapters()
{
    const nlohmann::json fact = machineFact("networkAdapters");
    // Any array, even an empty one, replaces the host scan; an empty array makes GetAdaptersInfo
    // report ERROR_NO_DATA.
    return fact.is_array() ? adaptersFromFact(fact) : adaptersOfHost();
}

} // namespace standin

ULONG GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, ULONG* size)
{
    if (size == nullptr)
        return ERROR_INVALID_PARAMETER;
    const auto adapters = standin::networkAdapters();
    if (adapters.empty())
        return ERROR_NO_DATA;
    size_t extraAddresses = 0;
    for (const auto& adapter : adapters)
        extraAddresses += adapter.ipv4.size() > 1 ? adapter.ipv4.size() - 1 : 0;
    // Example: two adapters with three and one addresses need 2 * sizeof(IP_ADAPTER_INFO) + 2 *
    // sizeof(IP_ADDR_STRING) bytes.
    const size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO) + extraAddresses * sizeof(IP_ADDR_STRING);
    if (adapterInfo == nullptr || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    // Only the needed bytes are cleared; zeroing also leaves DhcpEnabled, HaveWins,
    // CurrentIpAddress, the WINS lists and the lease times at 0.
    std::memset(adapterInfo, 0, needed);
    // Extra address entries start right after the last adapter record in the same buffer, so every
    // Next pointer stays inside the caller's memory.
    auto* extra = reinterpret_cast<IP_ADDR_STRING*>(adapterInfo + adapters.size());
    for (size_t i = 0; i < adapters.size(); ++i) {
        const auto& adapter = adapters[i];
        IP_ADAPTER_INFO& record = adapterInfo[i];
        // Records are linked in list order, the last with a null Next.
        record.Next = i + 1 < adapters.size() ? &adapterInfo[i + 1] : nullptr;
        record.ComboIndex = adapter.index;
        record.Index = adapter.index;
        standin::copyText(record.AdapterName, sizeof(record.AdapterName), adapter.name);
        standin::copyText(record.Description, sizeof(record.Description), adapter.description);
        record.AddressLength = static_cast<UINT>(adapter.address.size());
        std::copy(adapter.address.begin(), adapter.address.end(), record.Address);
        record.Type = adapter.type;
        standin::fillAddress(record.IpAddressList, adapter.ipv4.empty() ? "0.0.0.0" : adapter.ipv4[0]);
        IP_ADDR_STRING* last = &record.IpAddressList;
        // Second and later addresses are chained from IpAddressList into the shared extra area,
        // whose cursor keeps advancing across adapters.
        for (size_t a = 1; a < adapter.ipv4.size(); ++a) {
            standin::fillAddress(*extra, adapter.ipv4[a]);
            last->Next = extra;
            last = extra++;
        }
        standin::fillAddress(record.GatewayList, "0.0.0.0");
        // An empty string leaves DhcpServer's address empty while its mask still reads 0.0.0.0.
        standin::fillAddress(record.DhcpServer, "");
    }
    return NO_ERROR;
}
