/*
 * Builds the raw SMBIOS table that GetSystemFirmwareTable returns: a fixture file in the machine
 * root wins, otherwise the host's Linux DMI tables are wrapped in a built 8-byte header unless the
 * fact hostFirmware is false. The table is rebuilt on every call, and a null or short buffer gets
 * the full size back so the caller can retry.
 */
#include "platform/system/FirmwareTable.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/WinError.h"
#include "platform/machine/MachineRoot.h"

namespace {

bool readLinuxFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching end of file sets eofbit and failbit but not badbit, so only a real read error
    // counts as failure.
    return !in.bad();
}

// The header the system puts before the structures, from the entry point ("_SM_" or "_SM3_").
bool hostTable(std::string& table)
{
    std::string entry;
    std::string structures;
    if (!readLinuxFile("/sys/firmware/dmi/tables/smbios_entry_point", entry) ||
        !readLinuxFile("/sys/firmware/dmi/tables/DMI", structures) || structures.empty())
        return false;
    char header[8] = {};
    // In the SMBIOS 3 entry point the major, minor and document revision bytes sit at offsets 7 to
    // 9; the 2.x entry point has major and minor at 6 and 7 and leaves the revision 0.
    if (entry.compare(0, 5, "_SM3_") == 0 && entry.size() >= 10) {
        header[1] = entry[7];
        header[2] = entry[8];
        header[3] = entry[9];
    } else if (entry.compare(0, 4, "_SM_") == 0 && entry.size() >= 8) {
        header[1] = entry[6];
        header[2] = entry[7];
    } else {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(structures.size());
    // The length is stored little-endian in bytes 4 to 7: 300 bytes of structures give 2C 01 00
    // 00.
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    table.assign(header, sizeof(header));
    table += structures;
    return true;
}

bool smbiosTable(std::string& table)
{
    // A fixture file is returned unchanged, with no header added.
    if (readLinuxFile(standin::machineFile("smbios.bin"), table))
        return true;
    const nlohmann::json useHost = standin::machineFact("hostFirmware");
    // Only an explicit false blocks the host tables; a missing fact allows them.
    if (useHost.is_boolean() && !useHost.get<bool>())
        return false;
    return hostTable(table);
}

} // namespace

UINT GetSystemFirmwareTable(DWORD provider, DWORD tableId, PVOID buffer, DWORD bufferSize)
{
    if (provider != RSMB_PROVIDER || tableId != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string table;
    if (!smbiosTable(table)) {
        SetLastError(ERROR_NOT_FOUND);
        return 0;
    }
    const auto size = static_cast<UINT>(table.size());
    // Example: a 1000-byte table with bufferSize 512 returns 1000 and ERROR_INSUFFICIENT_BUFFER;
    // the caller then retries with 1000 bytes.
    if (buffer == nullptr || bufferSize < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, table.data(), size);
    SetLastError(ERROR_SUCCESS);
    return size;
}
