#include "Corvane/src/cloudfiles/DownloadDigest.h"

#include <algorithm>
#include <cctype>

#include "Corvane/src/store/SyncDataStore.h"

namespace {

// The etag as lower-case hex when it is an MD5 (32 hex digits in either case); else empty.
std::string md5Of(const std::string& etag)
{
    if (etag.size() != 32 || !std::all_of(etag.begin(), etag.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return {};
    std::string lower = etag;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

} // namespace

DownloadDigest::DownloadDigest(const std::string& path, std::int64_t fileId, std::int64_t size)
{
    const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(path);
    if (row.id == fileId && row.dir == 0 && row.size == size)
        expected_ = md5Of(row.hash);
}

void DownloadDigest::add(const char* bytes, int length)
{
    hash_.addData(bytes, length);
}

bool DownloadDigest::matches(std::string& received)
{
    received = hash_.result().toHex().toStdString();
    return expected_.empty() || received == expected_;
}
