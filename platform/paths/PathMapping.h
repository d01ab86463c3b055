// Windows-form paths and their Linux counterparts.
//
// Paths inside the system stay Windows text ("C:\Users\x", "\\?\C:\long\path"). Wherever a path
// reaches the Linux file system it is mapped through the drive table of the machine root:
// by default C: is the folder "drive_c" of the machine root and Z: is "/".
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace standin {

// Drive letter (upper case) -> absolute Linux folder.
std::map<char, std::string> driveTable();
// The Linux folder of one drive letter (upper case); empty when the machine has no such drive.
std::string driveFolder(char letter);

// Adds or replaces a drive; a relative folder is taken inside the machine root.
bool setDrive(char letter, const std::string& linuxFolder);
bool removeDrive(char letter);

// The Linux path of a Windows path: "\\?\" is dropped, '\' and '/' both separate, "." and ".."
// are resolved within the drive (never above its root). A relative path is taken against the
// current folder; a path that starts with a separator lies on the drive of the current folder.
// Empty when the drive is unknown, when no drive holds the current folder of a relative path,
// when the text holds a NUL, or when the form is not a drive path ("\\server\share",
// devices, "\\?\" followed by anything but a drive letter).
std::string toLinuxPath(std::wstring_view windowsPath);
std::string toLinuxPathUtf8(std::string_view windowsPathUtf8);

// The Windows path of a Linux path (relative ones are taken against the current folder):
// the drive whose folder is the longest match. Empty when no drive holds the path.
std::wstring toWindowsPath(std::string_view linuxPath);
std::string toWindowsPathUtf8(std::string_view linuxPath);

// The current folder in Windows form ("C:\Users\x"), or empty when no drive holds it.
std::wstring currentWindowsFolder();

} // namespace standin
