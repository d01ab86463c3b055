/*
 * Fills the process-wide login values and the cache path from the configuration store at start,
 * logging one line for each value that comes back empty, and guards the cache path with a mutex
 * for later reads and writes.
 */
#include "Corvane/src/store/SyncDataStore.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/system/SystemUtil.h"
#include "Corvane/src/store/LoginValues.h"

namespace {

// One login value: where it comes from, where it goes and the line logged when it is empty.
// A null key stands for the MAC address, which is read from the adapters.
struct LoginValueRow {
    const std::string* key;
    std::string* value;
    const char* missingLine;
};

// A row with a null key is read from the adapters by readMacAddress; every other row is read by
// its configuration key.
const LoginValueRow kLoginValueRows[] = {
    {&kUserIdKey, &LoginValues::userId, "init uid failed!"},
    {&kPlatformKey, &LoginValues::platform, "init platform failed!"},
    {&kVersionKey, &LoginValues::version, "init version failed!"},
    {&kTokenKey, &LoginValues::token, "init token failed!"},
    {nullptr, &LoginValues::macAddress, "init macAddress failed!"},
    {&kHostKey, &LoginValues::host, "init host failed!"},
    {&kPcHostKey, &LoginValues::pcHost, "init pcHost failed!"},
    {&kWsHostKey, &LoginValues::wsHost, "init wsHost failed!"},
    {&kUploadHostKey, &LoginValues::uploadHost, "init uploadHost failed!"},
};

std::wstring readWideConfigValue(const std::string& key)
{
    // A null buffer gives an empty value; otherwise the text is copied and the buffer freed with
    // delete[].
    wchar_t* buffer = getConfigValueW(key.c_str());
    if (buffer == nullptr)
        return {};
    std::wstring value(buffer);
    delete[] buffer;
    return value;
}

} // namespace

void SyncDataStore::loadLoginInfo()
{
    spdlog::info("Save login info...");
    for (const LoginValueRow& row : kLoginValueRows) {
        *row.value = row.key != nullptr ? getConfigValue(row.key->c_str()) : readMacAddress();
        if (row.value->empty())
            spdlog::error(row.missingLine);
    }
    std::string cache = getConfigValue(kCachePathKey.c_str());
    if (cache.empty())
        spdlog::error("init cachePath failed!");
    // Forward slashes become backslashes, so the cache path takes the Windows form of the other
    // paths: C:/a/b becomes C:\a\b.
    std::replace(cache.begin(), cache.end(), '/', '\\');
    cachePath = cache;
    LoginValues::appPath = readWideConfigValue(kAppPathKey);
    if (LoginValues::appPath.empty())
        spdlog::error("init appPath failed!");
}

std::string SyncDataStore::getCachePath()
{
    // The copy is made under the lock, so a reader never sees a path that setCachePath is still
    // writing.
    std::lock_guard<std::mutex> lock(cachePathMutex);
    return cachePath;
}

void SyncDataStore::setCachePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(cachePathMutex);
    cachePath = path;
}
