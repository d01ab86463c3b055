/*
 * Builds the list of volumes the machine reports, from described facts and from the drive table.
 * Entries of the "volumes" fact come first, in their order; each drive-table letter not already
 * described is then added, with free space measured on its mapped folder. Names are numbered from
 * 1 in list order, so a volume's name depends on its position. volumeOfLetter rebuilds the whole
 * list on every call.
 */
#include "platform/volumes/VolumeTable.h"

#include <cstdio>
#include <cctype>
#include <cwctype>
#include <set>

#include <sys/statvfs.h>

#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

std::wstring volumeName(std::size_t index)
{
    wchar_t name[64];
    // The index fills the last twelve digits; index 3 gives a name ending in 000000000003}\.
    std::swprintf(name, 64, L"\\\\?\\Volume{00000000-0000-0000-0000-%012zu}\\", index);
    return name;
}

std::uint64_t folderFreeBytes(const std::string& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return 0;
    // Free space available to unprivileged users, counted in blocks of f_frsize bytes; a failed
    // statvfs reports 0.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

VolumeRecord describedVolume(const nlohmann::json& fact)
{
    VolumeRecord volume;
    const std::string letter = fact.value("letter", "");
    // Anything other than a single ASCII letter leaves the record's letter at its default.
    if (letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0])))
        volume.letter = static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(letter[0])));
    // Missing members take these defaults; a member of the wrong type throws, and machineVolumes
    // catches it.
    volume.type = fact.value("type", 3u);
    volume.fileSystem = utf8ToUtf16(fact.value("fileSystem", "NTFS"));
    volume.freeBytes = fact.value("freeBytes", std::uint64_t{0});
    return volume;
}

} // namespace

std::vector<VolumeRecord> machineVolumes()
{
    std::vector<VolumeRecord> volumes;
    std::set<wchar_t> described;
    const nlohmann::json facts = machineFact("volumes");
    if (facts.is_array()) {
        for (const nlohmann::json& fact : facts) {
            if (!fact.is_object())
                continue;
            try {
                volumes.push_back(describedVolume(fact));
                // Letters are recorded so the drive-table pass below does not add the same letter
                // twice.
                described.insert(volumes.back().letter);
            } catch (const nlohmann::json::exception&) {
                // a mistyped member: the volume is left out
            }
        }
    }
    for (const auto& [letter, folder] : driveTable()) {
        if (described.count(static_cast<wchar_t>(letter)) != 0)
            continue;
        VolumeRecord volume;
        volume.letter = static_cast<wchar_t>(letter);
        volume.freeBytes = folderFreeBytes(folder);
        volumes.push_back(volume);
    }
    for (std::size_t i = 0; i < volumes.size(); ++i)
        volumes[i].name = volumeName(i + 1);
    return volumes;
}

bool volumeOfLetter(wchar_t letter, VolumeRecord& out)
{
    // towupper lets a lower-case letter match the upper-case letters stored in the records.
    const wchar_t upper = static_cast<wchar_t>(std::towupper(letter));
    for (const VolumeRecord& volume : machineVolumes()) {
        if (volume.letter != 0 && volume.letter == upper) {
            out = volume;
            return true;
        }
    }
    return false;
}

bool volumeCallFails(const char* function)
{
    const nlohmann::json faults = machineFact("volumeFaults");
    if (!faults.is_array())
        return false;
    // A call counts as failing when its function name appears among the string items of
    // volumeFaults.
    for (const nlohmann::json& fault : faults)
        if (fault.is_string() && fault.get<std::string>() == function)
            return true;
    return false;
}

} // namespace standin
