// Registry calls against the floor the machine allows: one SQLite statement per row, prepared
// once, on a file with the same journal settings. Prints BENCH lines (see scripts/bench.sh).
// Argument: the number of values per run (default 20000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "platform/text/CodePages.h"
#include "platform/win32.h"

namespace {

constexpr int kRuns = 3;

// Exits the process when a step fails, so a failed or short run is never reported as a time.
double secondsOf(const std::function<bool()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    if (!work()) {
        std::fprintf(stderr, "bench_registry: a step failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy to sort; with kRuns at 3, index 1 is the middle value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::wstring valueName(int i)
{
    return L"Value" + std::to_wstring(i);
}

// The stand-in: one open key, one call per value.
struct StandIn {
    HKEY key = nullptr;
    // Each run gets its own key name (run 2 opens Software\Bench\Run2), so its values are kept
    // apart from other runs' values.
    explicit StandIn(int run)
    {
        const std::wstring path = L"Software\\Bench\\Run" + std::to_wstring(run);
        RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr);
    }
    ~StandIn() { RegCloseKey(key); }
    bool write(int count) const
    {
        for (int i = 0; i < count; ++i) {
            const DWORD data = static_cast<DWORD>(i);
            // The value stored is its own index, so read() can check each value it gets back.
            if (RegSetValueExW(key, valueName(i).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                               sizeof(data)) != ERROR_SUCCESS)
                return false;
        }
        return true;
    }
    bool read(int count) const
    {
        for (int i = 0; i < count; ++i) {
            DWORD data = 0;
            DWORD size = sizeof(data);
            // size is passed in as the buffer's length; a value is accepted only if the call
            // succeeds and the data equals its index.
            if (RegQueryValueExW(key, valueName(i).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) !=
                    ERROR_SUCCESS ||
                data != static_cast<DWORD>(i))
                return false;
        }
        return true;
    }
};

// Raw SQLite: the same table shape, one autocommitted statement per row, each prepared once.
struct Raw {
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* select = nullptr;
    explicit Raw(const std::string& file)
    {
        // The table is keyed by (key, fold). The upsert inserts a row or, on a repeat, rewrites
        // only its type and data.
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                         "CREATE TABLE v(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
                         " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold));",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO v(key, name, fold, type, data) VALUES(?1, ?2, ?3, 4, ?4)"
                           " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data",
                           -1, &upsert, nullptr);
        sqlite3_prepare_v2(db, "SELECT type, data FROM v WHERE key=?1 AND fold=?2", -1, &select, nullptr);
    }
    ~Raw()
    {
        sqlite3_finalize(upsert);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    bool write(int run, int count) const
    {
        for (int i = 0; i < count; ++i) {
            const std::string name = standin::utf16ToUtf8(valueName(i));
            const DWORD data = static_cast<DWORD>(i);
            // The run goes into the key column, so rows from different runs never conflict. The
            // same UTF-8 name fills both name and fold.
            sqlite3_bind_int64(upsert, 1, run);
            sqlite3_bind_text(upsert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(upsert, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(upsert, 4, &data, sizeof(data), SQLITE_TRANSIENT);
            const int rc = sqlite3_step(upsert);
            // Reset right after the step so the statement can run again, even when this row
            // failed.
            sqlite3_reset(upsert);
            if (rc != SQLITE_DONE)
                return false;
        }
        return true;
    }
    bool read(int run, int count) const
    {
        for (int i = 0; i < count; ++i) {
            const std::string name = standin::utf16ToUtf8(valueName(i));
            sqlite3_bind_int64(select, 1, run);
            sqlite3_bind_text(select, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            DWORD data = 0;
            // A row counts only if its blob is exactly 4 bytes. It is copied byte by byte into
            // data, and only then is the statement reset.
            const bool found = sqlite3_step(select) == SQLITE_ROW && sqlite3_column_bytes(select, 1) == sizeof(data);
            if (found)
                std::copy_n(static_cast<const char*>(sqlite3_column_blob(select, 1)), sizeof(data),
                            reinterpret_cast<char*>(&data));
            sqlite3_reset(select);
            if (!found || data != static_cast<DWORD>(i))
                return false;
        }
        return true;
    }
};

void report(const char* measure, int count, double standIn, double raw)
{
    const double standInRate = count / standIn;
    const double rawRate = count / raw;
    // With 20000 values taking 0.5 s through the registry calls and 0.25 s raw, this prints 40000,
    // 80000 and a ratio of 0.50.
    std::printf("BENCH|%s|%.0f calls/s|%.0f rows/s|%.2f\n", measure, standInRate, rawRate, standInRate / rawRate);
}

} // namespace

int main(int argc, char** argv)
{
    // The count is at least 1, so each loop does work and the rates stay finite.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    char folder[] = "/tmp/bench-registry-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    // Set before any StandIn or Raw is made, so all of the run's state goes under the new
    // temporary folder.
    setenv("QM_MACHINE_ROOT", folder, 1);

    std::vector<double> standInWrites, standInReads, rawWrites, rawReads;
    {
        // Scoped so the database is closed before the folder is removed.
        const Raw raw(std::string(folder) + "/raw.db");
        for (int run = 0; run < kRuns; ++run) {
            const StandIn standIn(run);
            standInWrites.push_back(secondsOf([&] { return standIn.write(count); }));
            rawWrites.push_back(secondsOf([&] { return raw.write(run, count); }));
            standInReads.push_back(secondsOf([&] { return standIn.read(count); }));
            rawReads.push_back(secondsOf([&] { return raw.read(run, count); }));
        }
    }
    report("registry reads (RegQueryValueExW vs one select per row)", count, median(standInReads), median(rawReads));
    report("registry writes (RegSetValueExW vs one upsert per row)", count, median(standInWrites), median(rawWrites));
    std::error_code ignored;
    // Removal errors are ignored so the benchmark still exits with success after printing its
    // results.
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
