/*
 * Recognises a volume device name and opens a handle for a drive in the drive table. The handle
 * registers a VolumeObject that holds the letter and the drive's Linux folder.
 */
#include "platform/journal/VolumeObject.h"

#include <memory>

#include "platform/base/LastError.h"
#include "platform/paths/PathMapping.h"

namespace standin {

bool isVolumePath(LPCWSTR fileName, char& driveLetter)
{
    if (fileName == nullptr)
        return false;
    const wchar_t prefix[] = {L'\\', L'\\', L'.', L'\\'};
    for (int i = 0; i < 4; ++i)
        if (fileName[i] != prefix[i])
            return false;
    // The letter is upper-cased so "\\.\c:" and "\\.\C:" name one drive, and the name must end
    // right after the colon.
    wchar_t letter = fileName[4];
    if (letter >= L'a' && letter <= L'z')
        letter = static_cast<wchar_t>(letter - 32);
    if (letter < L'A' || letter > L'Z' || fileName[5] != L':' || fileName[6] != 0)
        return false;
    driveLetter = static_cast<char>(letter);
    return true;
}

HANDLE openVolume(char driveLetter)
{
    const auto drives = driveTable();
    auto it = drives.find(driveLetter);
    if (it == drives.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = registerHandle(std::make_shared<VolumeObject>(driveLetter, it->second));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

} // namespace standin
