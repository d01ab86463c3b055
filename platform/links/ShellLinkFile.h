// The stand-in's shell-link file: what a shortcut (".lnk") holds on this machine. Every writer
// and reader of links here uses this format; it is UTF-8 JSON:
//   {"format": "qm-shell-link", "version": 1, "target": "C:\\Data\\report.docx",
//    "icon": "C:\\Program Files\\App\\app.exe", "iconIndex": 0}
// Paths are Windows-form text; "icon" and "iconIndex" may be absent.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace standin {

struct ShellLinkData {
    std::wstring target;
    std::wstring iconPath;
    int iconIndex = 0;
};

// Reads the link at a Windows path: ERROR_SUCCESS, the file call's error (not found, sharing
// violation ...), or ERROR_BAD_FORMAT for a file that is not a link of this format.
DWORD readShellLink(const std::wstring& linkPath, ShellLinkData& data);

// Writes (creates or replaces) the link at a Windows path; ERROR_SUCCESS or the file call's error.
DWORD writeShellLink(const std::wstring& linkPath, const ShellLinkData& data);

// Points an existing link at another target, keeping its icon.
DWORD retargetShellLink(const std::wstring& linkPath, const std::wstring& newTarget);

} // namespace standin
