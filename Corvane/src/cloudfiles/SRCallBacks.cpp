// Connecting and disconnecting sync roots.
#include "Corvane/src/cloudfiles/SRCallBacks.h"

#include <cstring>

#include <spdlog/spdlog.h>

#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/DownloadPro.h"
#include "Corvane/src/cloudfiles/PlaceholderCalls.h"

namespace {

// The table registers three callbacks and ends with the terminator entry the API requires.
const CF_CALLBACK_REGISTRATION kCallbackTable[] = {
    {CF_CALLBACK_TYPE_FETCH_DATA, SRCallBacks::OnFetchData},
    {CF_CALLBACK_TYPE_CANCEL_FETCH_DATA, SRCallBacks::OnCancelFetchData},
    {CF_CALLBACK_TYPE_FETCH_PLACEHOLDERS, SRCallBacks::FetchPlaceholders},
    CF_CALLBACK_REGISTRATION_END,
};

} // namespace

bool SRCallBacks::connectSyncRoot(const QString& path)
{
    const auto existing = connectionKeys.find(path);
    // The lookup comes before connecting, so a reconnect overwrites the existing key instead of
    // adding a second entry.
    const bool created = existing == connectionKeys.end();
    CF_CONNECTION_KEY key{};
    // The DownloadPro instance is passed as the callback context. Callbacks are asked to carry
    // process information and the full file path.
    const HRESULT result =
        CfConnectSyncRoot(utf8ToWide(path.toStdString()).c_str(), kCallbackTable, DownloadPro::getInstance(),
                          static_cast<CF_CONNECT_FLAGS>(CF_CONNECT_FLAG_REQUIRE_PROCESS_INFO |
                                                        CF_CONNECT_FLAG_REQUIRE_FULL_FILE_PATH),
                          &key);
    if (FAILED(result)) {
        // An entry of an earlier connection stays: its key is still the live one.
        spdlog::error("Connect syncRoot failed: {},{}", path.toStdString(), CloudFiles::resultText(result));
        return false;
    }
    if (created)
        connectionKeys.emplace(path, key);
    else
        existing->second = key;
    spdlog::critical("Connect syncRoot = S_OK. {}", path.toStdString());
    return true;
}

bool SRCallBacks::disconnectByKey(const QString& path)
{
    const auto entry = connectionKeys.find(path);
    if (entry == connectionKeys.end()) {
        spdlog::error("Not found connection key. {}", path.toStdString());
        return true;
    }
    const HRESULT result = CfDisconnectSyncRoot(entry->second);
    if (FAILED(result)) {
        spdlog::error("Disconnect syncRoot failed. {}, {}", path.toStdString(), CloudFiles::resultText(result));
        return false;
    }
    // The entry is erased only after a successful disconnect, so a failed root can be tried again.
    connectionKeys.erase(entry);
    spdlog::critical("Disconnect syncRoot = S_OK.{}", path.toStdString());
    return true;
}

bool SRCallBacks::disconnectSyncRoot()
{
    // erase returns the next iterator and a failed entry is skipped with ++entry, so the loop
    // makes a single pass and failed roots stay in the map.
    for (auto entry = connectionKeys.begin(); entry != connectionKeys.end();) {
        const HRESULT result = CfDisconnectSyncRoot(entry->second);
        if (FAILED(result)) {
            spdlog::error("Disconnect syncRoot failed. syncPath={},{}", entry->first.toStdString(),
                          CloudFiles::resultText(result));
            ++entry;
            continue;
        }
        spdlog::critical("Disconnect syncRoot success. syncPath={}", entry->first.toStdString());
        entry = connectionKeys.erase(entry);
    }
    return true;
}

bool SRCallBacks::isConnected(const QString& path)
{
    // Only the map is consulted; the platform is not asked.
    return connectionKeys.count(path) != 0;
}

QString SRCallBacks::callbackPath(const CF_CALLBACK_INFO* callbackInfo)
{
    // The volume name and the normalized path are joined, and either may be missing. For example,
    // "C:" and "\dir\a.txt" give "C:\dir\a.txt".
    std::wstring path = callbackInfo->VolumeDosName != nullptr ? callbackInfo->VolumeDosName : L"";
    if (callbackInfo->NormalizedPath != nullptr)
        path += callbackInfo->NormalizedPath;
    return QString::fromStdString(wideToUtf8(path));
}

LONGLONG SRCallBacks::callbackFileId(const CF_CALLBACK_INFO* callbackInfo)
{
    LONGLONG fileId = 0;
    // An identity shorter than 8 bytes gives 0. memcpy avoids an unaligned read, and on
    // little-endian Windows it decodes the bytes placeholderIdentity wrote.
    if (callbackInfo->FileIdentity != nullptr && callbackInfo->FileIdentityLength >= sizeof(fileId))
        std::memcpy(&fileId, callbackInfo->FileIdentity, sizeof(fileId));
    return fileId;
}
