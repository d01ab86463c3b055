// Lets another area of the stand-in learn of this process's own moves: after every successful
// MoveFileExW the observer gets the item's old path (the Linux path it was moved from) and its new
// Windows path. The cloud-files stand-in uses it to keep a
// connected provider's own renames in sync while moves by other programs are not.
#pragma once

#include <string>

namespace standin {

using MoveObserver = void (*)(const std::string& oldLinuxPath, const std::wstring& newWindowsPath);

void setMoveObserver(MoveObserver observer);
void notifyMoved(const std::string& oldLinuxPath, const std::wstring& newWindowsPath);

} // namespace standin
