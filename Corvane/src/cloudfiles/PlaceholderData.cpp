// Hydrating and dehydrating placeholders, taking them out of sync, and marking items that cannot be
// synchronised.
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/PlaceholderCalls.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/workers/CustomStateThread.h"

namespace CloudFiles {
namespace {

LARGE_INTEGER wholeFileLength()
{
    LARGE_INTEGER length{};
    length.QuadPart = 0x7FFFFFFFFFFFFFFFLL;
    return length;
}

// Whether the bytes of a file with all its data may differ from the service's: its row names the
// placeholder's own version (its id and the file's size) with a content tag that the bytes do not
// match (one read of the file). A mark of the platform that a change through another name
// outlived is not taken for the service's word. A row of another version says nothing of these
// bytes, and a file no one may read cannot be freed anyway (the platform's own refusal says so).
bool bytesDifferFromRow(const std::string& path)
{
    if (isDehydrated(path) || !canOpenForRead(path))
        return false;
    const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(path);
    if (row.hash.empty() || row.id != placeholderFileId(path) || row.size != getFileSize(path))
        return false;
    return getFileMd5(path) != row.hash;
}

} // namespace

bool hydratePlaceholder(const std::string& path)
{
    if (!getPlaceholderInfo(path))
        return false;
    HRESULT result;
    {
        const PlaceholderHandle handle = openPlaceholder(path);
        result = CfHydratePlaceholder(handle.get(), LARGE_INTEGER{}, wholeFileLength(), CF_HYDRATE_FLAG_NONE, nullptr);
    }
    if (FAILED(result)) {
        spdlog::error("Hydrate Placeholder failed.{},{}", path, resultText(result));
        return false;
    }
    applyPinState(path, CF_PIN_STATE_PINNED, CF_SET_PIN_FLAG_NONE);
    return true;
}

bool dehydratePlaceholder(const std::string& path)
{
    if (isDirectory(path))
        return false;
    const PlaceholderInfo info = getPlaceholderInfo(path);
    if (!info) {
        spdlog::error("is not placeholder file.{}", path);
        return false;
    }
    if (bytesDifferFromRow(path)) {
        spdlog::warn("Not freed, the file holds other bytes than the version the service has. {}", path);
        return false;
    }
    if (info->PinState == CF_PIN_STATE_PINNED)
        applyPinState(path, CF_PIN_STATE_UNPINNED, CF_SET_PIN_FLAG_NONE);
    const PlaceholderHandle handle = openPlaceholder(path);
    const HRESULT result =
        CfDehydratePlaceholder(handle.get(), LARGE_INTEGER{}, wholeFileLength(), CF_DEHYDRATE_FLAG_NONE, nullptr);
    if (FAILED(result)) {
        spdlog::error("dehydrate Placeholder failed. {},{}", path, resultText(result));
        return false;
    }
    return true;
}

bool isDehydrated(const std::string& path)
{
    return isRecallOnDataAccess(path);
}

bool markNotInSync(const std::string& path)
{
    if (!getPlaceholderInfo(path))
        return false;
    const PlaceholderHandle handle = openPlaceholder(path);
    const HRESULT result = CfSetInSyncState(handle.get(), CF_IN_SYNC_STATE_NOT_IN_SYNC, CF_SET_IN_SYNC_FLAG_NONE, nullptr);
    if (SUCCEEDED(result))
        return true;
    spdlog::error("The placeholder could not be taken out of sync. {},{}", path, resultText(result));
    return false;
}

void markNotSupported(const std::string& path, int stateId, const std::string& text, int icon)
{
    if (!providerRunning.load() || !pathExists(path))
        return;
    if (getPlaceholderInfo(path) && !markNotInSync(path))
        return;
    if (FAILED(applyPinState(path, CF_PIN_STATE_EXCLUDED, CF_SET_PIN_FLAG_NONE)))
        return;
    CustomStateThread::getInstance()->setState(path, CustomState{stateId, text, icon});
}

} // namespace CloudFiles
