/*
 * Manages a client install root where each version lives in a folder named by its version number
 * and "current.json" names the active one. Windows path strings pass through linuxPath before any
 * file access. MigrateFlatLayout turns an older flat root into that layout. It reads the main
 * program's product version, moves the program and a fixed list of items into that version's
 * folder, and records the version in current.json, undoing its moves when the write fails.
 * ReadCurrentJson and WriteCurrentJson round-trip that file with normalised versions, and
 * RemoveOldVersionDirs deletes the other version-named folders.
 */
#include "tools/Halvory/ClientVersionLayout.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/text/BoundedJson.h"
#include "CommonPart/text/TextConversion.h"
#include "CommonPart/version/FileVersion.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"

namespace fs = std::filesystem;

namespace ClientVersionLayout {
namespace {

// These root entries move into the version folder after the main program. An absent entry is
// skipped, and a failed move only warns.
const char* const kMigratedItems[] = {
    "resources", "locales", "dependent-file", "web-file", "Halvory-service-worker.exe",
    "chrome_100_percent.pak", "chrome_200_percent.pak", "d3dcompiler_47.dll", "ffmpeg.dll", "icudtl.dat",
    "libEGL.dll", "libGLESv2.dll", "LICENSE.electron.txt", "LICENSES.chromium.html", "resources.pak",
    "snapshot_blob.bin", "v8_context_snapshot.bin", "vk_swiftshader.dll", "vk_swiftshader_icd.json",
    "vulkan-1.dll", "favicon.ico",
};
const wchar_t kMainExe[] = L"Halvory.exe";
const wchar_t kNoVersion[] = L"0.0.0.0";

fs::path linuxPath(const std::wstring& windowsPath)
{
    return fs::path(standin::toLinuxPath(windowsPath));
}

bool existsAt(const fs::path& path)
{
    std::error_code error;
    // symlink_status makes a dangling link count as existing. An empty path or a status error
    // counts as absent.
    return !path.empty() && fs::exists(fs::symlink_status(path, error)) && !error;
}

// "updated_at": a whole number, or a fraction cut to its integer part, within 64 bits.
bool readTime(const nlohmann::json& value, std::int64_t& time)
{
    // The library also reports unsigned numbers as integers, hence the unsigned exclusion here.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        time = value.get<std::int64_t>();
        return true;
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // A value above the int64 maximum still wraps into time, but the false result makes
        // parseCurrentJson reject the file.
        time = static_cast<std::int64_t>(number);
        return number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // For example 1.7e9 becomes 1700000000. NaN, infinities and values outside [-2^63, 2^63)
        // are refused, since 2^63 itself does not fit.
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return false;
        time = static_cast<std::int64_t>(number);
        return true;
    }
    return false;
}

bool parseCurrentJson(const std::string& text, CurrentJson& current)
{
    const nlohmann::json document = qm::parseJsonOrDiscarded(text);
    // current is overwritten only once the text is a JSON object. Members are optional, but a
    // present member of the wrong type fails the whole parse.
    if (!document.is_object())
        return false;
    current = CurrentJson{};
    if (auto it = document.find("version"); it != document.end()) {
        if (!it->is_string())
            return false;
        current.version = utf8ToWide(it->get<std::string>());
    }
    if (auto it = document.find("previous"); it != document.end()) {
        if (!it->is_string())
            return false;
        current.previous = utf8ToWide(it->get<std::string>());
    }
    if (auto it = document.find("swapping"); it != document.end()) {
        if (!it->is_boolean())
            return false;
        current.swapping = it->get<bool>();
    }
    if (auto it = document.find("updated_at"); it != document.end() && !readTime(*it, current.updated_at))
        return false;
    return true;
}

// The library's pretty form, with CR LF line ends and no final line end.
std::string currentJsonText(const CurrentJson& current)
{
    const std::wstring previous = NormalizeVersion(current.previous);
    nlohmann::json document;
    document["version"] = wideToUtf8(NormalizeVersion(current.version));
    document["previous"] = previous == kNoVersion ? std::string() : wideToUtf8(previous);
    document["swapping"] = current.swapping;
    // A zero time is replaced by the current time from std::time, so a fresh record carries its
    // write time.
    document["updated_at"] = current.updated_at != 0 ? current.updated_at : static_cast<std::int64_t>(std::time(nullptr));
    // The replace handler keeps invalid UTF-8 in a version string from throwing during dump.
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// Whether the path names the running program's own file: the launcher, which carries the
// client's file name in the root, must never move itself.
bool isRunningProgram(const fs::path& path)
{
    wchar_t own[32768];
    const DWORD length = GetModuleFileNameW(nullptr, own, static_cast<DWORD>(std::size(own)));
    // A zero length or a filled buffer means the name may be cut, so no comparison is made.
    if (length == 0 || length >= std::size(own))
        return false;
    std::error_code error;
    // equivalent compares the files themselves, so different spellings of the same file still
    // match; any error counts as different.
    const bool same = fs::equivalent(path, linuxPath(std::wstring(own, length)), error);
    return same && !error;
}

} // namespace

bool PathExists(const std::wstring& path)
{
    return existsAt(linuxPath(path));
}

bool MoveItem(const std::wstring& source, const std::wstring& destination)
{
    const fs::path from = linuxPath(source);
    const fs::path to = linuxPath(destination);
    // A missing source counts as moved, so undo and repeated migrations pass over absent items
    // without failing.
    if (!existsAt(from))
        return true;
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    // When rename fails, the fallback copies with overwrite and removes the source only after a
    // complete copy.
    fs::rename(from, to, error);
    if (!error)
        return true;
    const bool folder = fs::is_directory(fs::symlink_status(from, error));
    error.clear();
    if (folder)
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    else
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error)
        return false;
    // A failure to delete the source after a good copy is ignored, and the item still counts as
    // moved.
    fs::remove_all(from, error);
    return true;
}

std::wstring GetExeProductVersion(const std::wstring& executable)
{
    const auto strings = getFileDescMap(executable);
    const auto it = strings.find("ProductVersion");
    // No ProductVersion string, or an empty one, gives 0.0.0.0.
    if (it == strings.end() || it->second.empty())
        return kNoVersion;
    return utf8ToWide(NormalizeProductVersion(it->second));
}

std::string NormalizeProductVersion(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (c == ',')
            result += '.';
        else if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            result += c;
    }
    while (!result.empty() && (result.back() == '.' || result.back() == '-'))
        result.pop_back();
    return result;
}

std::wstring NormalizeVersion(const std::wstring& text)
{
    // Only digits and dots are kept, with commas turned into dots, and trailing dots are trimmed.
    // For example "v1,2,3 beta" becomes "1.2.3". Text with no digit ends empty and gives 0.0.0.0.
    std::wstring result;
    for (wchar_t c : text) {
        if (c == L',')
            result += L'.';
        else if ((c >= L'0' && c <= L'9') || c == L'.')
            result += c;
    }
    while (!result.empty() && result.back() == L'.')
        result.pop_back();
    return result.empty() ? kNoVersion : result;
}

std::wstring VersionDir(const std::wstring& root, const std::wstring& version)
{
    // Normalising here lets callers pass raw version text and still reach the folder
    // MigrateFlatLayout created.
    return root + L"\\" + NormalizeVersion(version);
}

std::wstring VersionMainExe(const std::wstring& root, const std::wstring& version)
{
    return VersionDir(root, version) + L"\\" + kMainExe;
}

std::wstring CurrentJsonPath(const std::wstring& root)
{
    return root + L"\\current.json";
}

bool ReadCurrentJson(const std::wstring& root, CurrentJson& current)
{
    std::ifstream in(linuxPath(CurrentJsonPath(root)));
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    if (!parseCurrentJson(text.str(), current)) {
        spdlog::error("[ClientVersionLayout] ReadCurrentJson parse failed");
        return false;
    }
    current.version = NormalizeVersion(current.version);
    current.previous = NormalizeVersion(current.previous);
    if (current.previous == kNoVersion)
        current.previous.clear();
    return current.version != kNoVersion;
}

// Written beside the file and renamed over it, so that a crash or a full disk never leaves a
// cut "current.json" behind.
bool WriteCurrentJson(const std::wstring& root, const CurrentJson& current)
{
    const std::wstring path = CurrentJsonPath(root);
    const fs::path target = linuxPath(path);
    // The temporary file sits beside the target, so the final rename stays within one folder.
    const fs::path temporary = target.string() + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (target.empty() || !out) {
        spdlog::error("[ClientVersionLayout] WriteCurrentJson open failed path={}", wideToUtf8(path));
        return false;
    }
    out << currentJsonText(current);
    out.flush();
    out.close();
    std::error_code error;
    // The comma expression runs the rename and then tests its error. On a failed write or rename
    // the temporary file is removed and the old file stays.
    if (out.fail() || (fs::rename(temporary, target, error), error)) {
        spdlog::error("[ClientVersionLayout] WriteCurrentJson write failed path={}", wideToUtf8(path));
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

bool NeedsMigration(const std::wstring& root)
{
    if (root.empty())
        return false;
    CurrentJson current;
    // A readable current.json whose version folder holds the main program means the root is
    // already migrated; otherwise the flat markers decide.
    if (ReadCurrentJson(root, current) && PathExists(VersionMainExe(root, current.version)))
        return false;
    return PathExists(root + L"\\resources") || PathExists(root + L"\\dependent-file");
}

std::wstring FlatMainExe(const std::wstring& root)
{
    const std::wstring flatExe = root + L"\\" + kMainExe;
    // Empty when the root is empty, the flat program is missing, or it is the running program
    // itself.
    return !root.empty() && PathExists(flatExe) && !isRunningProgram(linuxPath(flatExe)) ? flatExe : std::wstring();
}

// A migration either completes or leaves the root as it found it: it starts only when the
// client's main program can reach the version folder (it lies there already, or it lies in R
// and is not the running launcher, which never moves itself), moves that program first, and
// moves everything back when "current.json" cannot be written.
bool MigrateFlatLayout(const std::wstring& root, std::wstring& version)
{
    if (root.empty())
        return false;
    // A root that needs no migration only reports its recorded version. Without a readable
    // current.json it fails.
    if (!NeedsMigration(root)) {
        CurrentJson current;
        if (!ReadCurrentJson(root, current))
            return false;
        version = current.version;
        return true;
    }
    // The version comes from the flat main program; one with no product version gives the folder
    // 0.0.0.0.
    version = NormalizeVersion(GetExeProductVersion(root + L"\\" + kMainExe));
    const std::wstring folder = VersionDir(root, version);
    const std::wstring versionExe = folder + L"\\" + kMainExe;
    const std::wstring flatExe = FlatMainExe(root);
    // A program already present in the version folder is enough to go on without the flat one.
    if (!PathExists(versionExe) && flatExe.empty()) {
        spdlog::error("[ClientVersionLayout] no client program to migrate, flat layout left as it is");
        return false;
    }
    const fs::path linuxFolder = linuxPath(folder);
    const bool folderExisted = existsAt(linuxFolder);
    std::error_code error;
    if (linuxFolder.empty())
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    else
        fs::create_directories(linuxFolder, error);
    if (error) {
        spdlog::error("[ClientVersionLayout] create version dir failed path={} ec={}", wideToUtf8(folder), error.message());
        return false;
    }
    std::vector<std::pair<std::wstring, std::wstring>> moved;
    // Undo replays the moves in reverse. It removes the version folder only if this call created
    // it, and fs::remove leaves a non-empty folder in place.
    const auto undo = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            MoveItem(it->second, it->first);
        std::error_code ignored;
        if (!folderExisted)
            fs::remove(linuxFolder, ignored); // only when empty again
    };
    if (!PathExists(versionExe)) {
        if (!MoveItem(flatExe, versionExe)) {
            spdlog::error("[ClientVersionLayout] migrate Halvory.exe failed");
            undo();
            return false;
        }
        moved.emplace_back(flatExe, versionExe);
    }
    // A failed item move does not stop the migration: only the main program and current.json
    // decide the result.
    for (const char* item : kMigratedItems) {
        const std::wstring name = utf8ToWide(item);
        const std::wstring from = root + L"\\" + name;
        if (!PathExists(from))
            continue;
        if (MoveItem(from, folder + L"\\" + name))
            moved.emplace_back(from, folder + L"\\" + name);
        else
            spdlog::warn("[ClientVersionLayout] migrate item failed: {}", item);
    }
    CurrentJson fresh;
    fresh.version = version;
    if (!WriteCurrentJson(root, fresh)) {
        undo();
        return false;
    }
    // A last check that the recorded version's folder holds the main program.
    return PathExists(VersionMainExe(root, version));
}

void RemoveOldVersionDirs(const std::wstring& root, const std::wstring& versionToKeep)
{
    const fs::path linuxRoot = linuxPath(root);
    if (!existsAt(linuxRoot))
        return;
    const std::wstring keep = NormalizeVersion(versionToKeep);
    std::error_code error;
    fs::directory_iterator entries(linuxRoot, error);
    if (error)
        return;
    for (const fs::directory_entry& entry : entries) {
        const std::wstring name = utf8ToWide(entry.path().filename().string());
        std::error_code statusError;
        if (!fs::is_directory(entry.symlink_status(statusError)) || !IsVersionDirName(name) || name == keep)
            continue;
        const std::string folder = wideToUtf8(root + L"\\" + name);
        spdlog::info("[ClientVersionLayout] remove old version dir: {}", folder);
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
        if (removeError)
            spdlog::warn("[ClientVersionLayout] remove failed: {} ec={}", folder, removeError.message());
    }
}

bool IsVersionDirName(const std::wstring& name)
{
    bool digit = false;
    for (wchar_t c : name) {
        if (c >= L'0' && c <= L'9')
            digit = true;
        else if (c != L'.')
            return false;
    }
    return digit;
}

} // namespace ClientVersionLayout
