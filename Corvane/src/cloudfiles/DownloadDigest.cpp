/*
 * Checks a downloaded file's bytes against the content hash the service gives for it. lookUp must
 * run first: it takes the expected hash from the local record when that record still names the
 * same file id and size, else from the parent folder's listing, page by page. add feeds each
 * received chunk into the running hash, and matches compares its hex text with the expected one.
 * An expected value left empty lets any content match.
 */
#include "Corvane/src/cloudfiles/DownloadDigest.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/store/SyncDataStore.h"

namespace {

// More pages than a folder of the service holds: a service whose totals keep growing is not
// followed further.
constexpr std::int64_t kMostPages = 1000;

} // namespace

std::string md5OfTag(const std::string& etag)
{
    // Only a 32-character hex tag counts as a digest; anything else yields empty, so no comparison
    // is made.
    if (etag.size() != 32 || !std::all_of(etag.begin(), etag.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return {};
    std::string lower = etag;
    // Lowered so that the tag compares equal whatever case the service used.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

DownloadDigest::DownloadDigest(const std::string& path, std::int64_t fileId, std::int64_t size)
    : path_(path), fileId_(fileId), size_(size)
{
}

bool DownloadDigest::lookUp()
{
    const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(path_);
    // A record of another id, a folder, or another size does not describe these bytes, so the
    // listing is asked instead.
    if (row.id == fileId_ && row.dir == 0 && row.size == size_ && !row.hash.empty()) {
        expected_ = md5OfTag(row.hash);
        return true;
    }
    // A file directly in the cache path has no folder of the service to list.
    const std::int64_t folderId = CloudFiles::parentFolderId(path_);
    // A folder id of 0 or below skips the listing and leaves no expected hash.
    return folderId <= 0 || lookUpListing(folderId);
}

bool DownloadDigest::lookUpListing(std::int64_t folderId)
{
    std::int64_t listed = 0;
    for (std::int64_t page = 1; page <= kMostPages; ++page) {
        std::optional<std::list<fileInfo_t>> entries;
        std::int64_t total = 0;
        // The request answers through this callback; entries left unset mean no answer came, which
        // fails the lookup.
        const auto take = [&](const std::list<fileInfo_t>& answer, const std::int64_t& folderTotal) {
            entries = answer;
            total = folderTotal;
        };
        qm::SyncDiskRequests::requestSyncFileList(folderId, page, take);
        if (!entries) {
            spdlog::error("Download failed: the file's content hash could not be read from its folder's listing. {}",
                          path_);
            return false;
        }
        if (takeEntry(*entries))
            return true;
        listed += static_cast<std::int64_t>(entries->size());
        // With a total of 250 and pages of 100, listed reaches 300 after page 3, so the search
        // ends without a match and still succeeds.
        if (entries->empty() || listed >= total)
            return true;
    }
    return true;
}

bool DownloadDigest::takeEntry(const std::list<fileInfo_t>& entries)
{
    for (const fileInfo_t& entry : entries) {
        if (entry.fileId != fileId_)
            continue;
        if (entry.type == 0 && entry.size == size_)
            expected_ = md5OfTag(entry.etag);
        // A folder or a size mismatch leaves expected_ empty but still ends the search.
        return true;
    }
    return false;
}

void DownloadDigest::add(const char* bytes, int length)
{
    hash_.addData(bytes, length);
}

bool DownloadDigest::matches(std::string& received)
{
    received = hash_.result().toHex().toStdString();
    // received is filled even when nothing was expected.
    return expected_.empty() || received == expected_;
}

