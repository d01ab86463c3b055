// The machine's volumes as the volume calls see them (see Volumes.h for the facts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct VolumeRecord {
    std::wstring name;      // "\\?\Volume{...}\"
    wchar_t letter = 0;     // 0: no drive letter
    unsigned type = 3;      // DRIVE_FIXED
    std::wstring fileSystem = L"NTFS";
    std::uint64_t freeBytes = 0;
};

std::vector<VolumeRecord> machineVolumes();
// The volume of a drive letter (any case); false when none has it.
bool volumeOfLetter(wchar_t letter, VolumeRecord& out);
// Whether the machine fact "volumeFaults" names the call.
bool volumeCallFails(const char* function);

} // namespace standin
