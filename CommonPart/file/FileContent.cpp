/*
 * Reads facts about one file: its size, the MD5 of its content, and its creation and last-write
 * times as local text. The times come from GetFileAttributesExW and are turned from FILETIME ticks
 * into text by fileTimeText. The size is read through an opened handle. The MD5 streams the
 * content through Md5 in chunks of 1 MiB. On failure each function returns a neutral value: 0,
 * empty text, or the MD5 of empty content.
 */
#include "CommonPart/file/FileUtil.h"

#include <ctime>
#include <vector>

#include "CommonPart/digest/Md5.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"

namespace {

// One mebibyte per ReadFile call bounds the buffer whatever the file's size.
constexpr DWORD kChunkSize = 1024 * 1024;

std::string localTimeText(const FILETIME& time)
{
    // Joins the two 32-bit halves into one 64-bit tick count.
    return fileTimeText((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

bool fileStatus(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    return GetFileAttributesExW(utf8ToWide(toLongPath(path)).c_str(), GetFileExInfoStandard, &data) != FALSE;
}

} // namespace

std::string fileTimeText(std::uint64_t ticks)
{
    // Ticks are 100 ns, so there are 10,000,000 per second; subtracting 11644473600 seconds moves
    // from the 1601 epoch to the 1970 one. Example: 116444736000000000 ticks gives 0, which is
    // 1970-01-01 00:00:00 UTC before local conversion.
    const std::time_t seconds = static_cast<std::time_t>(ticks / 10000000ULL) - 11644473600LL;
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return {};
    char text[32];
    // The 19 characters of the format fit in 32; strftime returns 0 when the text would not fit.
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

std::int64_t getFileSize(const std::string& path)
{
    const std::wstring wide = utf8ToWide(toLongPath(path));
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A folder or a missing item gives 0 without opening anything.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    // Broad sharing lets a file that another program holds open for writing or deletion still be
    // sized.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER size{};
    const BOOL known = GetFileSizeEx(file, &size);
    CloseHandle(file);
    return known ? size.QuadPart : 0;
}

std::string getFileMd5(const std::string& path)
{
    // The digest starts on empty content, so an unopenable file yields the MD5 of empty input.
    Md5 digest{std::string()};
    HANDLE file = CreateFileW(utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return digest.hexdigest();
    // Read in chunks so that a large file never sits in memory as a whole.
    std::vector<char> buffer(kChunkSize);
    DWORD got = 0;
    BOOL read = FALSE;
    // The loop ends on a read error (read FALSE) or at end of file (TRUE with 0 bytes).
    while ((read = ReadFile(file, buffer.data(), kChunkSize, &got, nullptr)) && got > 0)
        digest.update(buffer.data(), got);
    CloseHandle(file);
    // After a read error the partial digest is discarded, so the result matches that of an
    // unreadable file.
    if (!read)
        return Md5{std::string()}.hexdigest();
    return digest.hexdigest();
}

std::string getCreationTimeText(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return fileStatus(path, data) ? localTimeText(data.ftCreationTime) : std::string();
}

std::string getModificationTimeText(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return fileStatus(path, data) ? localTimeText(data.ftLastWriteTime) : std::string();
}
