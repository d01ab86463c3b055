// A volume handle ("\\.\C:") of a drive of the drive table.
#pragma once

#include <string>

#include "platform/base/Handles.h"

namespace standin {

class VolumeObject : public HandleObject {
public:
    VolumeObject(char driveLetter, std::string linuxFolder)
        : letter_(driveLetter), linuxFolder_(std::move(linuxFolder)) {}
    char letter() const { return letter_; }
    const std::string& linuxFolder() const { return linuxFolder_; }

private:
    char letter_;
    std::string linuxFolder_;
};

// Whether the name is a volume's device name "\\.\X:" (any letter case), and which drive.
bool isVolumePath(LPCWSTR fileName, char& driveLetter);

// Opens the volume of a drive; INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND for a drive that
// does not exist.
HANDLE openVolume(char driveLetter);

} // namespace standin
