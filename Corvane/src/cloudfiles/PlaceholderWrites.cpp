// Creating, converting, updating and reverting placeholders.
#include <array>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/PlaceholderCalls.h"

namespace CloudFiles {
namespace {

// A non-zero type marks a folder, which gets the directory attribute and no size. A file gets its
// size. Last access, last write and change time all take updateAt.
CF_FS_METADATA createMetadata(const fileInfo_t& info)
{
    CF_FS_METADATA metadata{};
    metadata.BasicInfo.CreationTime = fileTimeOf(info.createAt);
    metadata.BasicInfo.LastAccessTime = fileTimeOf(info.updateAt);
    metadata.BasicInfo.LastWriteTime = metadata.BasicInfo.LastAccessTime;
    metadata.BasicInfo.ChangeTime = metadata.BasicInfo.LastAccessTime;
    if (info.type != 0) {
        metadata.BasicInfo.FileAttributes = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY;
    } else {
        metadata.BasicInfo.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        metadata.FileSize.QuadPart = info.size;
    }
    return metadata;
}

// Zero fields leave the item's values unchanged.
CF_FS_METADATA updateMetadata(const fileInfo_t& info)
{
    CF_FS_METADATA metadata{};
    if (!info.createAt.empty())
        metadata.BasicInfo.CreationTime = fileTimeOf(info.createAt);
    if (!info.updateAt.empty()) {
        metadata.BasicInfo.LastAccessTime = fileTimeOf(info.updateAt);
        metadata.BasicInfo.LastWriteTime = metadata.BasicInfo.LastAccessTime;
    }
    // The size is always copied, so a size of 0 in info leaves the item's size as it is.
    // ChangeTime stays zero and is never changed here.
    metadata.FileSize.QuadPart = info.size;
    return metadata;
}

CF_UPDATE_FLAGS populationFlag(bool onDemandPopulation)
{
    // One of the two flags is always set, so every call turns on-demand population either on or
    // off.
    return onDemandPopulation ? CF_UPDATE_FLAG_ENABLE_ON_DEMAND_POPULATION : CF_UPDATE_FLAG_DISABLE_ON_DEMAND_POPULATION;
}

// Opens the item and updates it with the 8-byte identity of the id; the call's result.
HRESULT updateItem(const std::string& path, const CF_FS_METADATA* metadata, std::int64_t fileId, CF_UPDATE_FLAGS flags,
                   USN usn = 0)
{
    // The identity array must outlive the call, which reads it through the pointer.
    const auto identity = placeholderIdentity(fileId);
    const PlaceholderHandle handle = openPlaceholder(path);
    // A non-zero usn is passed by pointer, and the platform then refuses the update if the item
    // changed after that USN. A usn of 0 passes null and skips the check.
    return CfUpdatePlaceholder(handle.get(), metadata, identity.data(), kIdentityLength, nullptr, 0, flags,
                               usn != 0 ? &usn : nullptr, nullptr);
}

// The line of a mark refused because the item changed after the caller read its USN.
bool changedSinceRead(HRESULT result, const std::string& path)
{
    // Only ERROR_CLOUD_FILE_NOT_IN_SYNC counts here; the caller then returns false without logging
    // an error.
    if (result != HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_IN_SYNC))
        return false;
    spdlog::info("The item changed after it was read and is not marked in sync. {}", path);
    return true;
}

} // namespace

HRESULT createPlaceholder(const std::string& parentPath, const fileInfo_t& info, bool onDemandPopulation)
{
    // A batch of one info gives exactly one result, so front() always has an element.
    return createPlaceholders(parentPath, {info}, onDemandPopulation).front();
}

std::vector<HRESULT> createPlaceholders(const std::string& parentPath, const std::vector<fileInfo_t>& infos,
                                        bool onDemandPopulation)
{
    if (infos.empty())
        return {};
    std::vector<std::wstring> names;
    std::vector<std::array<BYTE, kIdentityLength>> identities;
    std::vector<CF_PLACEHOLDER_CREATE_INFO> entries(infos.size());
    // Both vectors are reserved to full size before filling, so push_back never reallocates. The
    // name and identity pointers stored in entries therefore stay valid until the call.
    names.reserve(infos.size());
    identities.reserve(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const fileInfo_t& info = infos[i];
        names.push_back(utf8ToWide(info.filename));
        identities.push_back(placeholderIdentity(info.fileId));
        CF_PLACEHOLDER_CREATE_INFO& entry = entries[i];
        entry.RelativeFileName = names.back().c_str();
        entry.FsMetadata = createMetadata(info);
        entry.FileIdentity = identities.back().data();
        entry.FileIdentityLength = kIdentityLength;
        // Every entry is created already in sync. A folder also gets on-demand population disabled
        // unless it is asked for.
        entry.Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
        if (info.type != 0 && !onDemandPopulation)
            entry.Flags = entry.Flags | CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION;
    }
    DWORD processed = 0;
    // processed counts the entries the call reached; each of those carries its own Result.
    const HRESULT called = CfCreatePlaceholders(utf8ToWide(toLongPath(parentPath)).c_str(), entries.data(),
                                                static_cast<DWORD>(entries.size()), CF_CREATE_FLAG_NONE, &processed);
    std::vector<HRESULT> results;
    std::size_t full = 0;
    // For example, with 5 infos, 3 processed and a failed call, entries 3 and 4 take the call's
    // result.
    for (std::size_t i = 0; i < infos.size(); ++i) {
        // Entries the call did not reach share its result.
        const HRESULT result = i < processed ? entries[i].Result : called;
        // A full disk fails every entry alike: one line for them all.
        if (result == HRESULT_FROM_WIN32(ERROR_DISK_FULL))
            ++full;
        else if (FAILED(result) && result != HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
            spdlog::error("create placeholders failed. file={},{}", parentPath + "\\" + infos[i].filename,
                          resultText(result));
        // ERROR_ALREADY_EXISTS stays in the results for the caller but is not logged.
        results.push_back(result);
    }
    // For example, 4 full-disk failures among 10 items give a single line reading "4 of 10 items".
    if (full > 0)
        spdlog::error("create placeholders failed, the disk is full: {} of {} items in {}", full, infos.size(),
                      parentPath);
    // The parent is notified even when every entry failed.
    notifyItemChanged(utf8ToWide(parentPath));
    return results;
}

bool convertToPlaceholder(const std::string& path, const fileInfo_t& info, bool onDemandPopulation, std::int64_t usn)
{
    CF_CONVERT_FLAGS flags = CF_CONVERT_FLAG_MARK_IN_SYNC;
    // On-demand population is enabled only for folders. A usn of 0 below skips the check that the
    // item is unchanged since it was read.
    if (onDemandPopulation && isDirectory(path))
        flags = flags | CF_CONVERT_FLAG_ENABLE_ON_DEMAND_POPULATION;
    const auto identity = placeholderIdentity(info.fileId);
    HRESULT result;
    {
        // The block closes the handle before the info read and the pin call reopen the item.
        const PlaceholderHandle handle = openPlaceholder(path);
        // The call takes a pointer it may write through, so it gets a local copy rather than the
        // parameter.
        USN convertUsn = usn;
        result = CfConvertToPlaceholder(handle.get(), identity.data(), kIdentityLength, flags,
                                        usn != 0 ? &convertUsn : nullptr, nullptr);
    }
    if (changedSinceRead(result, path))
        return false;
    if (FAILED(result)) {
        spdlog::error("convert to placeholder failed.file = {},{}", path, resultText(result));
        return false;
    }
    // The pin state is read back and set again. When the information cannot be read,
    // CF_PIN_STATE_INHERIT is used.
    const PlaceholderInfo placeholder = getPlaceholderInfo(path);
    const CF_PIN_STATE pin = placeholder ? placeholder->PinState : CF_PIN_STATE_INHERIT;
    if (FAILED(applyPinState(path, pin, CF_SET_PIN_FLAG_NONE))) {
        spdlog::error("Convert to placeholder failed.{}", path);
        return false;
    }
    return true;
}

bool updatePlaceholder(const std::string& path, const fileInfo_t& info, bool onDemandPopulation, std::int64_t usn)
{
    const CF_FS_METADATA metadata = updateMetadata(info);
    const PlaceholderInfo placeholder = getPlaceholderInfo(path);
    if (!placeholder)
        return false;
    // The item is marked in sync, and the properties stored on the placeholder are removed.
    CF_UPDATE_FLAGS flags = CF_UPDATE_FLAG_MARK_IN_SYNC | CF_UPDATE_FLAG_REMOVE_PROPERTY;
    // The population flag is applied only to folders, as in conversion.
    if (isDirectory(path))
        flags = flags | populationFlag(onDemandPopulation);
    HRESULT result = updateItem(path, &metadata, info.fileId, flags, usn);
    if (changedSinceRead(result, path))
        return false;
    // The pin is set only after a successful update. A failed pin call counts as a failed update
    // and is logged with its result.
    if (SUCCEEDED(result)) {
        // The pin state read before, set again; an excluded item is included again.
        const CF_PIN_STATE pin = placeholder->PinState == CF_PIN_STATE_EXCLUDED ? CF_PIN_STATE_INHERIT
                                                                                 : placeholder->PinState;
        result = applyPinState(path, pin, CF_SET_PIN_FLAG_NONE);
    }
    if (FAILED(result)) {
        spdlog::error("update placeholder failed. {},{}", path, resultText(result));
        return false;
    }
    return true;
}

bool updatePopulation(const std::string& folderPath, std::int64_t fileId, bool onDemandPopulation)
{
    // A missing path, a file or a non-placeholder fails without logging. Null metadata leaves the
    // item's metadata as it is, while the identity is rewritten from fileId.
    if (!pathExists(folderPath) || !isDirectory(folderPath) || !getPlaceholderInfo(folderPath))
        return false;
    const HRESULT result =
        updateItem(folderPath, nullptr, fileId, CF_UPDATE_FLAG_MARK_IN_SYNC | populationFlag(onDemandPopulation));
    if (FAILED(result)) {
        spdlog::error("update unpopulated failed. {}, {}", folderPath, resultText(result));
        return false;
    }
    return true;
}

HRESULT revertPlaceholder(const std::string& path)
{
    const PlaceholderHandle handle = openPlaceholder(path);
    // An empty handle is passed on as null. The result goes back to the caller whether or not the
    // call failed.
    const HRESULT result = CfRevertPlaceholder(handle.get(), CF_REVERT_FLAG_NONE, nullptr);
    if (FAILED(result))
        spdlog::error("Revert placeholder failed. path={},{}", path, resultText(result));
    return result;
}

} // namespace CloudFiles
