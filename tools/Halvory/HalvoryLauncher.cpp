/*
 * Runs the outer client's launcher. runLauncher parses the command line and lets chooseVersions
 * pick the version from "current.json", a fresh migration, an unversioned folder or a flat
 * install. settleTarget falls back to the previous version when the current one has no executable,
 * and the target is started with the launcher's arguments. When a previous version is still
 * recorded after a start, cleanUpPrevious waits up to 20 s for clients running from the old folder
 * to end and retries the removal of old folders. It clears the previous entry only once that
 * folder is gone, so a locked folder is tried again at the next launch.
 */
#include "tools/Halvory/HalvoryLauncher.h"

#include <cwctype>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/logging/RotatingLog.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/process/CommandLine.h"
#include "tools/Halvory/ClientVersionLayout.h"

namespace HalvoryLauncher {
namespace {

using namespace ClientVersionLayout;

// Limits of the cleanup: up to 20 s of waiting for old-folder processes, then six removal
// attempts. The 500 ms pauses space both the removal attempts and the in-use polls.
constexpr DWORD kOldDirWaitMs = 20000;
constexpr int kCleanupTries = 6;
constexpr DWORD kRetryPauseMs = 500;
const wchar_t kUnversioned[] = L"0.0.0.0";

std::string utf8(const std::wstring& text)
{
    return wideToUtf8(text);
}

// Compares character by character after towlower, so the lengths must match: "halvory.EXE" equals
// "Halvory.exe", but "Halvory.exe " does not.
bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// Only processes with one of these image names count when a folder is checked for use.
bool isClientProgramName(const std::wstring& name)
{
    return equalsIgnoringCase(name, L"Halvory.exe") || equalsIgnoringCase(name, L"Halvory-service-worker.exe");
}

// Argument vector of the command line, freed with the object.
struct Arguments {
    // count is declared before vector, so its zero initialiser runs first and the count that
    // CommandLineToArgvW writes is kept. On failure vector is null, which runLauncher checks.
    explicit Arguments(LPCWSTR commandLine) : vector(CommandLineToArgvW(commandLine, &count)) {}
    ~Arguments() { LocalFree(vector); }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    int count = 0;
    LPWSTR* vector;
};

// The version to start and the one before it, from "current.json" or a migration; or, when
// a flat install cannot be migrated, its main program to start where it lies (flatExe).
bool chooseVersions(const std::wstring& root, CurrentJson& current, std::wstring& flatExe)
{
    // A readable "current.json" wins; a migration is tried only when there is none.
    if (ReadCurrentJson(root, current))
        return true;
    std::wstring migrated;
    if (MigrateFlatLayout(root, migrated)) {
        current = CurrentJson{};
        current.version = migrated;
        spdlog::info("[HalvoryLauncher] migrated flat layout to {}", utf8(migrated));
        return true;
    }
    // A flat install without a product version was migrated into "0.0.0.0", which
    // "current.json" can never name as current: start it rather than nothing.
    if (PathExists(VersionMainExe(root, kUnversioned))) {
        current = CurrentJson{};
        current.version = kUnversioned;
        spdlog::info("[HalvoryLauncher] no readable current.json, starting unversioned install {}", utf8(current.version));
        return true;
    }
    // Last resort: the caller tells this case apart by a non-empty flatExe.
    flatExe = FlatMainExe(root);
    if (!flatExe.empty()) {
        spdlog::warn("[HalvoryLauncher] flat layout not migrated, starting the client where it is: {}", utf8(flatExe));
        return true;
    }
    spdlog::error("[HalvoryLauncher] no current.json and migrate failed");
    return false;
}

// The target when the current version cannot run: the previous one, or nothing.
bool settleTarget(const std::wstring& root, CurrentJson& current)
{
    if (PathExists(VersionMainExe(root, current.version)))
        return true;
    if (!current.previous.empty() && PathExists(VersionMainExe(root, current.previous))) {
        spdlog::warn("[HalvoryLauncher] fallback to previous={}", utf8(current.previous));
        // The fallback is written back so later starts use it directly. Whether that write
        // succeeds does not change the result. Because previous is cleared, no cleanup follows
        // this start.
        current.version = current.previous;
        current.previous.clear();
        WriteCurrentJson(root, current);
        return true;
    }
    spdlog::error("[HalvoryLauncher] no runnable version current={}", utf8(current.version));
    return false;
}

// Clears both previous and swapping and writes them to "current.json".
void clearPrevious(const std::wstring& root, CurrentJson& current)
{
    current.previous.clear();
    current.swapping = false;
    WriteCurrentJson(root, current);
}

// After a version change: wait for the old folder to be free, remove old version folders and
// clear the previous version once its folder is gone.
void cleanUpPrevious(const std::wstring& root, CurrentJson& current, qm::WaitClock& clock)
{
    // The versions are compared after normalising, so two spellings that normalise alike take this
    // path.
    if (NormalizeVersion(current.previous) == NormalizeVersion(current.version)) {
        // The client just started runs from that folder: waiting for it would be in vain.
        RemoveOldVersionDirs(root, current.version);
        clearPrevious(root, current);
        spdlog::info("[HalvoryLauncher] previous equals current, previous cleared");
        return;
    }
    const std::wstring old = VersionDir(root, current.previous);
    // The cleanup goes ahead even after a timeout; removals below may then fail on files still in
    // use.
    if (waitDirFree(old, kOldDirWaitMs, clock))
        spdlog::info("[HalvoryLauncher] no process using old version dir, start cleanup");
    else
        spdlog::warn("[HalvoryLauncher] old-dir processes still running after wait");
    // Six tries at most, and each failed try, the sixth included, is followed by a 500 ms pause,
    // adding up to 3 s.
    for (int attempt = 1; attempt <= kCleanupTries; ++attempt) {
        RemoveOldVersionDirs(root, current.version);
        if (!PathExists(old))
            break;
        spdlog::warn("[HalvoryLauncher] old version dir still present, retry cleanup attempt={}", attempt);
        clock.sleep(kRetryPauseMs);
    }
    // The previous entry stays, so the next launch repeats this cleanup.
    if (PathExists(old)) {
        spdlog::warn("[HalvoryLauncher] keep previous in current.json; old dir still locked");
        return;
    }
    clearPrevious(root, current);
    spdlog::info("[HalvoryLauncher] cleaned old versions, previous cleared");
}

} // namespace

void initLauncherLogger()
{
    // The log folder lies below the data directory. CreateDirectoryW failing because the folder
    // already exists does no harm, since its result is not used.
    const std::wstring folder = utf8ToWide(getCppDataDir()) + L"\\Logs";
    CreateDirectoryW(folder.c_str(), nullptr);
    try {
        auto logger = qm::installRotatingDefaultLogger({"HalvoryLauncher", folder + L"\\HalvoryLauncher.log", 52428800, 3});
        // Timestamps are written in local time.
        logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v", spdlog::pattern_time_type::local);
    } catch (const spdlog::spdlog_ex&) {
        // Logging goes to the library's own default logger.
    }
}

std::wstring getExeDirectory()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // GetModuleFileNameW returns the buffer size when the path was cut, so only a length below
        // that size is complete.
        if (length < buffer.size()) {
            const std::wstring path(buffer.data(), length);
            const size_t slash = path.find_last_of(L"\\/");
            // A path with no separator gives an empty root, which runLauncher rejects.
            return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        }
        // The buffer doubles from MAX_PATH: 260, 520, and so on up to 33280. A path still cut at
        // 33280 gives an empty result.
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

// Arguments are quoted by the Windows rules, so the client receives exactly the launcher's.
std::wstring buildCommandLine(const std::wstring& executable, int count, LPWSTR* arguments)
{
    // The executable replaces argument 0; the launcher's arguments from index 1 onward are passed
    // on.
    std::wstring line = L"\"" + executable + L"\"";
    for (int i = 1; i < count; ++i)
        line += L" " + standin::quoteCommandLineArgument(arguments[i]);
    return line;
}

bool launchVersion(const std::wstring& root, const std::wstring& version, int count, LPWSTR* arguments)
{
    // The file is checked first, so a missing executable is logged with its version rather than as
    // a CreateProcessW error.
    const std::wstring executable = VersionMainExe(root, version);
    if (!PathExists(executable)) {
        spdlog::error("[HalvoryLauncher] target exe missing version={}", utf8(version));
        return false;
    }
    return launchProgram(executable, VersionDir(root, version), version, count, arguments);
}

bool launchProgram(const std::wstring& executable, const std::wstring& folder, const std::wstring& version, int count,
                   LPWSTR* arguments)
{
    std::wstring commandLine = buildCommandLine(executable, count, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // commandLine.data() gives the writable buffer CreateProcessW requires. The working folder is
    // the given folder, and no handles are inherited.
    if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &started)) {
        spdlog::error("[HalvoryLauncher] CreateProcessW failed version={} err={}", utf8(version), GetLastError());
        return false;
    }
    // The launcher does not wait for the client: both handles are closed at once.
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return true;
}

// Trailing separators of the folder are trimmed, then a case-insensitive prefix must end at a
// separator or at the path's end. With folder "C:\R\1.0\", "c:\r\1.0\Halvory.exe" is under it, but
// "C:\R\1.00\Halvory.exe" is not.
bool isPathUnderDir(const std::wstring& path, const std::wstring& folder)
{
    if (path.empty() || folder.empty())
        return false;
    std::wstring base = folder;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/'))
        base.pop_back();
    if (path.size() < base.size() || !equalsIgnoringCase(path.substr(0, base.size()), base))
        return false;
    return path.size() == base.size() || path[base.size()] == L'\\' || path[base.size()] == L'/';
}

bool isProcessImageUnderDir(DWORD processId, const std::wstring& folder)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return false;
    // A process that cannot be opened or queried, for example one with an image path longer than
    // 1040 characters, counts as not under the folder.
    wchar_t image[1040];
    DWORD size = 1040;
    const bool under = QueryFullProcessImageNameW(process, 0, image, &size) && isPathUnderDir(std::wstring(image, size), folder);
    CloseHandle(process);
    return under;
}

bool isDirInUse(const std::wstring& folder)
{
    // A missing folder cannot be in use. A failed snapshot is also reported as not in use, so the
    // cleanup goes ahead.
    if (folder.empty() || !PathExists(folder))
        return false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const DWORD self = GetCurrentProcessId();
    bool inUse = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !inUse; more = Process32NextW(snapshot, &entry)) {
        // Skips id 0, the launcher itself and other image names before the costlier path query.
        // The loop ends at the first match.
        if (entry.th32ProcessID == 0 || entry.th32ProcessID == self || !isClientProgramName(entry.szExeFile) ||
            !isProcessImageUnderDir(entry.th32ProcessID, folder))
            continue;
        spdlog::warn("[HalvoryLauncher] process still using old dir name={} pid={}", utf8(entry.szExeFile),
                     entry.th32ProcessID);
        inUse = true;
    }
    CloseHandle(snapshot);
    return inUse;
}

// Polls every 500 ms. At the timeout it checks once more, so a client that ended during the last
// pause still gives true.
bool waitDirFree(const std::wstring& folder, DWORD timeoutMs, qm::WaitClock& clock)
{
    const DWORD start = clock.ticks();
    while (isDirInUse(folder)) {
        if (clock.ticks() - start >= timeoutMs)
            return !isDirInUse(folder);
        clock.sleep(kRetryPauseMs);
    }
    return true;
}

int runLauncher(LPCWSTR commandLine, const std::wstring& root, qm::WaitClock& clock)
{
    Arguments arguments(commandLine);
    if (arguments.vector == nullptr) {
        spdlog::error("[HalvoryLauncher] CommandLineToArgvW failed");
        return 1;
    }
    if (root.empty()) {
        spdlog::error("[HalvoryLauncher] exe directory empty");
        return 1;
    }
    spdlog::info("[HalvoryLauncher] root={}", utf8(root));
    CurrentJson current;
    std::wstring flatExe;
    if (!chooseVersions(root, current, flatExe))
        return 1;
    // A flat install runs from the root, with no version fallback and no cleanup.
    if (!flatExe.empty()) {
        if (launchProgram(flatExe, root, L"flat", arguments.count, arguments.vector))
            return 0;
        spdlog::error("[HalvoryLauncher] launch failed version=flat");
        return 1;
    }
    spdlog::info("[HalvoryLauncher] current={} previous={}", utf8(current.version), utf8(current.previous));
    if (!settleTarget(root, current))
        return 1;
    spdlog::info("[HalvoryLauncher] launching version={}", utf8(current.version));
    if (!launchVersion(root, current.version, arguments.count, arguments.vector)) {
        spdlog::error("[HalvoryLauncher] launch failed version={}", utf8(current.version));
        return 1;
    }
    // Cleanup runs only after a successful start, and only while a previous version is still
    // recorded.
    if (!current.previous.empty())
        cleanUpPrevious(root, current, clock);
    return 0;
}

} // namespace HalvoryLauncher
