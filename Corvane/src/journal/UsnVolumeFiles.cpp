// The file side of the journal reader: references of items, their file records, the walk up
// the parent chain and the two filters.
#include <cstring>
#include <iterator>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/journal/JournalBytes.h"
#include "Corvane/src/journal/UsnVolumeJournal.h"

namespace {

// Deeper parent chains than this are taken as corrupt (a cycle) and count as "not under".
constexpr int kMaxFolderDepth = 512;

} // namespace

DWORD UsnVolumeJournal::getFileRefNum(const std::string& path, std::uint64_t& ref) const
{
    HANDLE file = CreateFileW(utf8ToWide(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL ok = GetFileInformationByHandle(file, &information);
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (ok)
        ref = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return error;
}

bool UsnVolumeJournal::fileRecord(std::uint64_t ref, qm::FileRecordFacts& facts) const
{
    NTFS_VOLUME_DATA_BUFFER volume{};
    DWORD got = 0;
    if (!DeviceIoControl(hVol_, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &volume, sizeof volume, &got, nullptr)) {
        spdlog::error("getFullPath() DeviceIoControl, FSCTL_GET_NTFS_VOLUME_DATA failed, lasterror: {}",
                      lastErrorText(GetLastError()));
        return false;
    }
    std::vector<unsigned char> output(volume.BytesPerFileRecordSegment + 15);
    NTFS_FILE_RECORD_INPUT_BUFFER input{};
    input.FileReferenceNumber.QuadPart = static_cast<LONGLONG>(ref);
    if (!DeviceIoControl(hVol_, FSCTL_GET_NTFS_FILE_RECORD, &input, sizeof input, output.data(),
                         static_cast<DWORD>(output.size()), &got, nullptr)) {
        spdlog::error("getFullPath() DeviceIoControl, FSCTL_GET_NTFS_FILE_RECORD failed, lasterror: {}",
                      lastErrorText(GetLastError()));
        return false;
    }
    return qm::parseFileRecord(output.data(), got, ref, facts);
}

bool UsnVolumeJournal::getParentRefNum(std::uint64_t ref, std::uint64_t& parent) const
{
    qm::FileRecordFacts facts;
    if (hVol_ == INVALID_HANDLE_VALUE || !fileRecord(ref, facts) || facts.names.empty())
        return false;
    parent = facts.names.front().parentRef;
    return true;
}

bool UsnVolumeJournal::getNameByRefNum(std::u16string& name, std::uint64_t ref) const
{
    if (hVol_ == INVALID_HANDLE_VALUE) {
        spdlog::error("getNameByRefNum failed, hVol_ is invalid");
        return false;
    }
    qm::FileRecordFacts facts;
    if (!fileRecord(ref, facts))
        return false;
    if (!(facts.flags & 1)) {
        spdlog::warn("getFullPath header->Flags is standard file, flag: {}", facts.flags);
        return false;
    }
    for (const qm::FileNameAttribute& attribute : facts.names)
        name = attribute.name;
    return !facts.names.empty();
}

bool UsnVolumeJournal::placeOf(std::uint64_t ref, std::uint64_t& parent, std::u16string& name) const
{
    qm::FileRecordFacts facts;
    if (hVol_ != INVALID_HANDLE_VALUE && fileRecord(ref, facts) && (facts.flags & 1) && !facts.names.empty()) {
        parent = facts.names.front().parentRef;
        name = facts.names.back().name;
        return true;
    }
    // A removed item's file record is free (and may be reused): its last record read from the
    // journal says where it was, so the files removed with their folder are still placed.
    const auto journaled = records_.find(ref);
    if (journaled != records_.end() && !journaled->second.empty()) {
        parent = journaled->second.back().parentRef;
        name = journaled->second.back().name();
        return true;
    }
    return getParentRefNum(ref, parent);
}

std::u16string UsnVolumeJournal::folderName(std::uint64_t ref) const
{
    std::uint64_t parent = 0;
    std::u16string name;
    placeOf(ref, parent, name);
    return name;
}

bool UsnVolumeJournal::isUnderFolder(std::uint64_t ref, std::uint64_t folderRef)
{
    return isUnderFolderAt(ref, folderRef, 0);
}

bool UsnVolumeJournal::isUnderFolderAt(std::uint64_t ref, std::uint64_t folderRef, int depth)
{
    if (ref == folderRef)
        return true;
    if (depth >= kMaxFolderDepth)
        return false;
    const auto cached = directoryCache_.find(ref);
    if (cached != directoryCache_.end())
        return cached->second.first != ref && isUnderFolderAt(cached->second.first, folderRef, depth + 1);
    std::uint64_t parent = 0;
    std::u16string ownName;
    if (!placeOf(ref, parent, ownName))
        return false;
    directoryCache_[ref] = {parent, folderName(parent)};
    return parent != ref && isUnderFolderAt(parent, folderRef, depth + 1);
}

void UsnVolumeJournal::filterRecords()
{
    if (getFileRefNum(folderPath_, folderRef_) != 0) {
        spdlog::info("没有找到同步根{}", folderPath_);
        records_.clear();
        return;
    }
    spdlog::info("同步根: {}", folderPath_);
    keepFilesUnderFolder();
    filterByInstallTime();
}

void UsnVolumeJournal::keepFilesUnderFolder()
{
    std::vector<std::uint64_t> outside;
    for (auto& [ref, list] : records_) {
        // A file that left the folder (moved to the recycle bin, a plain folder or another sync
        // folder) is this folder's up to its last record here, its old name's: what it did
        // outside is not.
        auto last = list.end();
        for (auto it = list.end(); it != list.begin();) {
            --it;
            if (isUnderFolder(it->parentRef, folderRef_)) {
                last = it;
                break;
            }
            if (offlineSyncQuit.load())
                return;
        }
        if (last == list.end()) {
            outside.push_back(ref);
            continue;
        }
        list.erase(std::next(last), list.end());
        directoryCache_[ref] = {last->parentRef, folderName(last->parentRef)};
    }
    for (std::uint64_t ref : outside) {
        records_.erase(ref);
        if (offlineSyncQuit.load())
            return;
    }
    records_.erase(folderRef_);
}

namespace {

// The first-use time as a UTC file time; false when the value is missing, empty or not a
// decimal number.
bool readFirstUseTime(std::int64_t& time)
{
    const RegValueText value = getRegValueText(HKEY_CURRENT_USER, L"Software\\Halvory", utf8ToWide(kTimeStampValueName));
    const std::string text = wideToUtf8(value.text);
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    time = static_cast<std::int64_t>(std::stoull(text));
    return true;
}

} // namespace

void UsnVolumeJournal::filterByInstallTime()
{
    std::int64_t firstUse = 0;
    if (!readFirstUseTime(firstUse)) {
        // Without a lower bound nothing can be told apart from changes before the first use:
        // no record passes, so nothing is reported deleted on doubtful data.
        spdlog::error("install time stamp is empty");
        records_.clear();
        return;
    }
    Records kept;
    for (auto& [ref, list] : records_) {
        list.remove_if([firstUse](const UsnRecordInfo& record) { return record.timeStamp < firstUse; });
        if (!list.empty())
            kept.emplace(ref, std::move(list));
    }
    records_ = std::move(kept);
}

void UsnVolumeJournal::buildRelativeDir(std::wstring& out, std::uint64_t ref) const
{
    for (int depth = 0; depth < kMaxFolderDepth; ++depth) {
        const auto entry = directoryCache_.find(ref);
        if (entry == directoryCache_.end())
            return;
        const std::uint64_t parent = entry->second.first;
        if (parent == ref || parent == folderRef_)
            return;
        const std::u16string& name = entry->second.second;
        out.insert(out.begin(), L'\\');
        out.insert(out.begin(), name.begin(), name.end());
        ref = parent;
    }
}
