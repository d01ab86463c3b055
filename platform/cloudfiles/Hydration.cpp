#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/CfApi.h"
#include "platform/cloudfiles/CloudRequests.h"
#include "platform/cloudfiles/FileContent.h"
#include "platform/cloudfiles/ItemAccess.h"
#include "platform/cloudfiles/ItemStateLock.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/files/OtherOpens.h"
#include "platform/files/ShareModes.h"
#include "platform/filter/FilterClient.h"

namespace {

constexpr LONGLONG kWholeFile = 0x7FFFFFFFFFFFFFFFLL;

// Whether another handle of the stand-in (in any process) has the file open for reading, writing
// or deleting.
bool inUse(const std::string& linuxPath)
{
    const int probe = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0)
        return false;
    const DWORD all = standin::kUseRead | standin::kUseWrite | standin::kUseDelete;
    const bool busy = !standin::reserveSharing(probe, all, 0);
    ::close(probe);
    return busy;
}

HRESULT hydratePlaceholder(HANDLE fileHandle, LARGE_INTEGER startingOffset, LARGE_INTEGER length,
                           CF_HYDRATE_FLAGS hydrateFlags, LPOVERLAPPED overlapped)
{
    if (hydrateFlags != CF_HYDRATE_FLAG_NONE || overlapped != nullptr)
        return E_NOTIMPL;
    if (startingOffset.QuadPart < 0 || (length.QuadPart <= 0 && length.QuadPart != -1))
        return E_INVALIDARG;
    standin::CloudItem item;
    HRESULT result = standin::itemOfHandle(fileHandle, item);
    if (FAILED(result))
        return result;
    standin::SyncRootRecord root;
    result = standin::rootOfItem(item, root);
    if (FAILED(result))
        return result;
    // The whole file is always fetched (full hydration policy).
    return standin::CloudRequests::fetchData(item, true);
}

} // namespace

HRESULT CfHydratePlaceholder(HANDLE fileHandle, LARGE_INTEGER startingOffset, LARGE_INTEGER length,
                             CF_HYDRATE_FLAGS hydrateFlags, LPOVERLAPPED overlapped)
{
    // Nothing thrown below (no memory, no thread) leaves a call that reports by its result.
    try {
        return hydratePlaceholder(fileHandle, startingOffset, length, hydrateFlags, overlapped);
    } catch (const std::exception& error) {
        spdlog::error("cloud files hydration failed. error={}", error.what());
        return E_OUTOFMEMORY;
    }
}

HRESULT CfDehydratePlaceholder(HANDLE fileHandle, LARGE_INTEGER startingOffset, LARGE_INTEGER length,
                               CF_DEHYDRATE_FLAGS dehydrateFlags, LPOVERLAPPED overlapped)
{
    if (dehydrateFlags != CF_DEHYDRATE_FLAG_NONE || overlapped != nullptr)
        return E_NOTIMPL;
    standin::CloudItem item;
    HRESULT result = standin::itemOfHandle(fileHandle, item);
    if (FAILED(result))
        return result;
    // Only whole files are dehydrated.
    if (startingOffset.QuadPart != 0 || (length.QuadPart != kWholeFile && length.QuadPart != -1 &&
                                         static_cast<std::uint64_t>(length.QuadPart) < item.size))
        return E_NOTIMPL;
    standin::SyncRootRecord root;
    result = standin::rootOfItem(item, root);
    if (FAILED(result))
        return result;
    const standin::ItemStateLock lock(item.fd);
    standin::PlaceholderState state = standin::readPlaceholderState(item.fd);
    if (!state.placeholder)
        return HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE);
    if (item.directory)
        return E_INVALIDARG;
    if (state.pin == CF_PIN_STATE_PINNED)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_PINNED);
    // Checked first: a dehydrated file written by another program holds data of its own.
    if (!standin::effectiveInSync(item.fd, state))
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_IN_SYNC);
    if (state.dehydrated)
        return S_OK;
    // A file with another name (a hard link) keeps its data: it is that name's too.
    struct stat st {};
    if (inUse(item.linuxPath) || ::fstat(item.fd, &st) != 0 || st.st_nlink > 1)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_IN_USE);
    // Marked before the data goes: from then on other programs' opens wait for a hydration.
    // A descriptor another program opened before would read the holes the data leaves, so the
    // file must have no open but the caller's once marked.
    if (!standin::markForFilter(item.fd))
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_UNSUCCESSFUL);
    if (standin::otherOpensOf(item.fd) == standin::OtherOpens::Some) {
        standin::unmarkForFilter(item.fd);
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_IN_USE);
    }
    if (!standin::dropFileData(item.fd, state.logicalSize))
        return standin::hresultFromErrno(errno);
    state.dehydrated = true;
    standin::setInSync(item.fd, state, true);
    standin::keepNamedPlace(item.fd, state, item.openedPath);
    return standin::writePlaceholderState(item.fd, state) ? S_OK : standin::hresultFromErrno(errno);
}
