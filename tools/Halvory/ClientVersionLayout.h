// The outer client's versioned install layout: one folder per version below the root R, named
// by its normalised version and holding that version's "Halvory.exe", and "current.json" in R
// naming the current and the previous version. An older flat install (the client's files
// directly in R) is moved into a version folder once.
#pragma once

#include <cstdint>
#include <string>

namespace ClientVersionLayout {

struct CurrentJson {
    std::wstring version;
    std::wstring previous;
    bool swapping = false;
    std::int64_t updated_at = 0; // 0: the current time is written
};

bool PathExists(const std::wstring& path);
bool MoveItem(const std::wstring& source, const std::wstring& destination);
std::wstring GetExeProductVersion(const std::wstring& executable);
std::string NormalizeProductVersion(const std::string& text);
std::wstring NormalizeVersion(const std::wstring& text);
std::wstring VersionDir(const std::wstring& root, const std::wstring& version);
std::wstring VersionMainExe(const std::wstring& root, const std::wstring& version);
std::wstring CurrentJsonPath(const std::wstring& root);
bool ReadCurrentJson(const std::wstring& root, CurrentJson& current);
bool WriteCurrentJson(const std::wstring& root, const CurrentJson& current);
bool NeedsMigration(const std::wstring& root);
// The client's main program in a flat install: R\Halvory.exe when it is there and is not the
// running launcher itself; empty otherwise.
std::wstring FlatMainExe(const std::wstring& root);
// Moves a flat install into its version folder, or, when that cannot complete, moves nothing.
bool MigrateFlatLayout(const std::wstring& root, std::wstring& version);
void RemoveOldVersionDirs(const std::wstring& root, const std::wstring& versionToKeep);
bool IsVersionDirName(const std::wstring& name);

} // namespace ClientVersionLayout
