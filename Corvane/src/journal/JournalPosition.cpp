/*
 * Opens the drive's volume, queries its change journal and returns the journal's NextUsn. The
 * handle is closed right after the query, before the result is examined.
 */
#include "Corvane/src/journal/JournalPosition.h"

#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"
#include "platform/win32.h"

namespace qm {

std::int64_t journalNextUsn(char driveLetter)
{
    const std::wstring volume = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(driveLetter), L':'};
    const HANDLE handle = CreateFileW(volume.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        spdlog::error("Journal position unknown, the volume cannot be opened: {}", lastErrorText(GetLastError()));
        return 0;
    }
    USN_JOURNAL_DATA_V0 data{};
    DWORD got = 0;
    const bool read = DeviceIoControl(handle, FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &data, sizeof data, &got, nullptr);
    // Read before CloseHandle, which may overwrite the last error.
    const DWORD error = GetLastError();
    CloseHandle(handle);
    // A drive without a journal has no position; nothing will ever be read there.
    if (!read && error != ERROR_JOURNAL_NOT_ACTIVE)
        spdlog::error("Journal position unknown: {}", lastErrorText(error));
    // A drive without a journal and any other failure both return 0. Only the log tells them
    // apart.
    if (!read)
        return 0;
    return data.NextUsn;
}

} // namespace qm
