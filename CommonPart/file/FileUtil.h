// File and path utilities of every deliverable. Paths are UTF-8 Windows-form text; each function
// converts to UTF-16 for the system call. Failures are answered by the return value (and some
// are logged); nothing throws.
#pragma once

#include <cstdint>
#include <string>

// Long-path rule: a path whose UTF-8 form is longer than 260 bytes and that does not begin with
// "\\?\" gets that prefix; every other path is returned unchanged.
std::string toLongPath(const std::string& path);
std::string stripLongPathPrefix(const std::string& path);
std::string toBackslashes(const std::string& path);
std::string toForwardSlashes(const std::string& path);

bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
bool isHiddenPath(const std::string& path);
bool isSparseFile(const std::string& path);
bool isRecallOnDataAccess(const std::string& path);
// Whether the shell reports the item as a link.
bool isShellLink(const std::string& path);
// "C:\" and "\\?\C:\": three characters, a letter and ':' (the third is not examined).
bool isDriveRoot(const std::string& path);
bool canOpenForRead(const std::string& path);
// True also when another program holds the item open without sharing.
bool hasWriteAccess(const std::string& path);
// A temporary or partial file by its extension or name.
bool isTemporaryFile(const std::string& path);
bool isUnderWindowsTemp(const std::string& path);
// Whether the path lies in or is the ancestor, comparing '\'-separated pieces case-sensitively.
bool isSubPathOf(const std::string& ancestor, const std::string& path);
// Takes a search pattern (normally folder + "\*"): true when it matches nothing but ".", "..",
// "desktop.ini", "$RECYCLE.BIN" and "Thumbs.db".
bool isDirectoryEmpty(const std::string& searchPattern);

bool createDirectories(const std::string& path);
// Removes a file or a folder tree; a link inside the tree is removed, never followed.
bool removePath(const std::string& path);
bool deleteFile(const std::string& path);
bool createEmptyFile(const std::string& path);

bool createShortcut(const std::string& linkPath, const std::string& targetPath, const std::string& iconPath);
bool getShortcutTarget(const std::string& linkPath, std::string& target);
bool setShortcutTarget(const std::string& linkPath, const std::string& newTarget);

// The long (or short) form of a path, or the path unchanged when the system has none.
std::string getLongPathName(const std::string& path);
std::string getShortPathName(const std::string& path);

std::string getFileName(const std::string& path);
std::string getExtension(const std::string& path);
std::string getParentPath(const std::string& path);

// Size in bytes; 0 for a folder, a missing file or an error.
std::int64_t getFileSize(const std::string& path);
// 32 lowercase hex digits of the MD5 of the content (of empty content when unreadable).
std::string getFileMd5(const std::string& path);
// Local "%Y-%m-%d %H:%M:%S" of the creation / last change; empty when the path does not exist.
std::string getCreationTimeText(const std::string& path);
std::string getModificationTimeText(const std::string& path);
// The same text of a FILETIME count (100-nanosecond intervals since 1601-01-01).
std::string fileTimeText(std::uint64_t ticks);
