#include "platform/cloudfiles/PlaceholderCreation.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/cloudfiles/FileContent.h"
#include "platform/cloudfiles/ItemAccess.h"
#include "platform/files/FileTimes.h"
#include "platform/files/StoredAttributes.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

bool validName(LPCWSTR name)
{
    if (name == nullptr || *name == 0)
        return false;
    const std::wstring text(name);
    if (text == L"." || text == L"..")
        return false;
    for (wchar_t c : text) {
        if (c < 0x20 || c == L'\\' || c == L'/' || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' ||
            c == L'?' || c == L'*')
            return false;
    }
    return true;
}

timespec timeOf(const LARGE_INTEGER& ticks)
{
    if (ticks.QuadPart == 0)
        return timespec{0, UTIME_OMIT};
    return timespecFromFileTime(fileTimeFromTicks(static_cast<std::uint64_t>(ticks.QuadPart)));
}

HRESULT createOne(const std::string& folder, CF_PLACEHOLDER_CREATE_INFO& entry)
{
    if (!validName(entry.RelativeFileName))
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    if (entry.FileIdentityLength > kMaxIdentityBytes)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_METADATA_TOO_LARGE);
    if (entry.FileIdentityLength > 0 && entry.FileIdentity == nullptr)
        return E_INVALIDARG;
    const DWORD knownFlags = CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION | CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
    if (entry.Flags & ~knownFlags)
        return E_NOTIMPL;
    const auto& meta = entry.FsMetadata;
    const bool folderEntry = meta.BasicInfo.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!folderEntry && meta.FileSize.QuadPart < 0)
        return E_INVALIDARG;
    const std::string path = folder + "/" + utf16ToUtf8(entry.RelativeFileName);

    int fd = -1;
    if (folderEntry) {
        if (::mkdir(path.c_str(), 0777) == 0)
            fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0)
        return errno == EEXIST ? HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) : hresultFromErrno(errno);

    PlaceholderState state;
    state.placeholder = true;
    const auto* identity = static_cast<const BYTE*>(entry.FileIdentity);
    state.identity.assign(identity, identity + entry.FileIdentityLength);
    bool made = true;
    if (folderEntry) {
        state.onDemand = !(entry.Flags & CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION);
    } else {
        state.dehydrated = true;
        state.logicalSize = static_cast<std::uint64_t>(meta.FileSize.QuadPart);
        made = dropFileData(fd, state.logicalSize);
    }
    const timespec times[2] = {timeOf(meta.BasicInfo.LastAccessTime), timeOf(meta.BasicInfo.LastWriteTime)};
    made = made && ::futimens(fd, times) == 0;
    if (made && meta.BasicInfo.CreationTime.QuadPart != 0)
        made = storeCreationTime(fd, fileTimeFromTicks(static_cast<std::uint64_t>(meta.BasicInfo.CreationTime.QuadPart)));
    if (made && (entry.Flags & CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC))
        setInSync(fd, state, true);
    made = made && writePlaceholderState(fd, state);
    const int err = errno;
    ::close(fd);
    if (!made) {
        // No half-made placeholder stays behind.
        folderEntry ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
        return hresultFromErrno(err);
    }
    return S_OK;
}

} // namespace

HRESULT createPlaceholderEntries(const std::string& folderLinuxPath, CF_PLACEHOLDER_CREATE_INFO* entries,
                                 DWORD count, DWORD& processed)
{
    processed = 0;
    HRESULT first = S_OK;
    for (DWORD i = 0; i < count; ++i) {
        entries[i].Result = createOne(folderLinuxPath, entries[i]);
        if (FAILED(entries[i].Result) && SUCCEEDED(first))
            first = entries[i].Result;
        ++processed;
    }
    return first;
}

bool setFolderPopulation(int folderFd, bool onDemand)
{
    PlaceholderState state = readPlaceholderState(folderFd);
    state.onDemand = onDemand;
    state.populationKnown = true;
    return writePlaceholderState(folderFd, state);
}

bool folderAwaitsPopulation(int folderFd, bool isSyncRoot)
{
    const PlaceholderState state = readPlaceholderState(folderFd);
    if (isSyncRoot)
        return state.populationKnown ? state.onDemand : true;
    return state.placeholder && state.onDemand;
}

} // namespace standin
