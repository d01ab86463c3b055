// getBaseBoardSerialNumber and getBaseBoardUUID: hardware identifiers from the SMBIOS table.
#include <optional>
#include <string>
#include <vector>

#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"
#include "sdk/sysinfo/ExportText.h"
#include "sdk/sysinfo/Smbios.h"

// Null when the SMBIOS table cannot be read, no serial number is found in it, or the one found is
// empty; otherwise a copy made by newText.
char* getBaseBoardSerialNumber()
{
    qm::sdk::logEntry("getBaseBoardSerialNumber");
    std::vector<std::uint8_t> table;
    if (!qm::sdk::readSmbiosTable(table))
        return nullptr;
    const std::optional<std::string> serial = qm::sdk::findBaseBoardSerialNumber(table);
    return serial && !serial->empty() ? qm::sdk::newText(*serial) : nullptr;
}

// Unlike the serial, an empty UUID is still copied out; the result is null only when the table
// cannot be read or holds no UUID.
char* getBaseBoardUUID()
{
    qm::sdk::logEntry("getBaseBoardUUID");
    std::vector<std::uint8_t> table;
    if (!qm::sdk::readSmbiosTable(table))
        return nullptr;
    const std::optional<std::string> uuid = qm::sdk::findSystemUuid(table);
    return uuid ? qm::sdk::newText(*uuid) : nullptr;
}
