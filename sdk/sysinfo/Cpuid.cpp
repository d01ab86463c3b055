// getCPUID: the processor's identification (leaf 1), which no export returns.
#include <cpuid.h>
#include <cstdio>
#include <string>

#include "sdk/lumbra/EntryLines.h"
#include "sdk/sysinfo/Cpuid.h"

namespace qm::sdk {

std::string getCPUID()
{
    logEntry("getCPUID");
    unsigned int registers[4] = {};
    __get_cpuid(1, &registers[0], &registers[1], &registers[2], &registers[3]);
    std::string text;
    char group[9];
    for (unsigned int value : registers) {
        std::snprintf(group, sizeof(group), "%08x", value);
        text += group;
    }
    return text;
}

} // namespace qm::sdk
