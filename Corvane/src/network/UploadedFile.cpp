/*
 * Records what a file looked like when an upload was sent and checks it again once the reply
 * arrives. factsOf reads size, creation time and write time in one attribute call. of adds the USN
 * and the MD5 of the content. A folder or an unreadable path keeps file false, so unchanged and
 * holdsSentBytes both answer true for it.
 */
#include "Corvane/src/network/UploadedFile.h"

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/DownloadDigest.h"
#include "platform/win32.h"

namespace qm {

UploadedFile UploadedFile::factsOf(const std::string& path)
{
    UploadedFile taken;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(utf8ToWide(toLongPath(path)).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return taken;
    taken.file = true;
    // The size joins the high and low 32-bit halves: high 1 and low 5 give 4294967301.
    taken.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    taken.creationTime = fileTimeToUint64(data.ftCreationTime);
    taken.writeTime = fileTimeToUint64(data.ftLastWriteTime);
    return taken;
}

UploadedFile UploadedFile::of(const std::string& path)
{
    UploadedFile taken = factsOf(path);
    if (!taken.file)
        return taken;
    taken.usn_ = CloudFiles::fileUsn(path);
    taken.hash_ = getFileMd5(path);
    return taken;
}

bool UploadedFile::unchanged(const UploadedFile& now) const
{
    // Only size and write time are compared; creation time, USN and hash are not.
    return !file || (now.file && now.size == size && now.writeTime == writeTime);
}

bool UploadedFile::holdsSentBytes(const std::string& path, const std::string& etag) const
{
    if (!file)
        return true;
    const std::string read = md5OfTag(etag);
    // When md5OfTag gives nothing for the tag, the hash taken at send time is compared instead.
    return getFileMd5(path) == (read.empty() ? hash_ : read);
}

} // namespace qm
