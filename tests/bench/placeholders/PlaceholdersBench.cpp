// Placeholder creation: CfCreatePlaceholders against the raw Linux loop that leaves the same
// files (open, ftruncate, two fsetxattr, close), in folders of 1,000.
//   bench_placeholders [files]   (100,000 when not given)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/cloudfiles/CfApi.h"
#include "platform/files/FileApi.h"
#include "tests/bench/BenchSyncRoot.h"
#include "tests/support/TestMachine.h"

namespace {

constexpr int kPerFolder = 1000;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Seconds the stand-in takes for one folder.
double standInFolder(const std::wstring& root, int f)
{
    static std::vector<std::wstring> names;
    if (names.empty()) {
        for (int i = 0; i < kPerFolder; ++i)
            names.push_back(L"file" + std::to_wstring(i) + L".txt");
    }
    const LONGLONG id = 42;
    const std::wstring folder = root + L"\\d" + std::to_wstring(f);
    std::vector<CF_PLACEHOLDER_CREATE_INFO> entries(kPerFolder);
    for (int i = 0; i < kPerFolder; ++i) {
        auto& entry = entries[i];
        entry.RelativeFileName = names[i].c_str();
        entry.FsMetadata.FileSize.QuadPart = 1000 + i;
        entry.FsMetadata.BasicInfo.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        entry.FsMetadata.BasicInfo.LastWriteTime.QuadPart = 133000000000000000LL;
        entry.FsMetadata.BasicInfo.CreationTime.QuadPart = 132000000000000000LL;
        entry.FileIdentity = &id;
        entry.FileIdentityLength = sizeof(id);
        entry.Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
    }
    const auto start = Clock::now();
    CreateDirectoryW(folder.c_str(), nullptr);
    DWORD processed = 0;
    if (FAILED(CfCreatePlaceholders(folder.c_str(), entries.data(), kPerFolder, CF_CREATE_FLAG_NONE, &processed)) ||
        processed != kPerFolder) {
        std::fprintf(stderr, "creation failed in folder %d\n", f);
        std::exit(1);
    }
    return seconds(Clock::now() - start);
}

// Seconds the raw loop takes for one folder. Each file gets a record with its own identity, as
// placeholders have: ext4 shares one block among files whose extended attributes are all equal,
// which would spare the raw loop the block every real placeholder needs.
double rawFolder(const std::string& root, int f)
{
    const std::string attributes = "00400200";
    const std::string folder = root + "/d" + std::to_string(f);
    const auto start = Clock::now();
    std::filesystem::create_directory(folder);
    for (int i = 0; i < kPerFolder; ++i) {
        const std::string path = folder + "/file" + std::to_string(i) + ".txt";
        char state[96];
        const int stateLength = std::snprintf(state, sizeof(state), R"({"placeholder":true,"identity":"%016x","dehydrated":true})",
                                              f * kPerFolder + i);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || ::ftruncate(fd, 1000 + i) != 0 ||
            ::fsetxattr(fd, "user.qm.attributes", attributes.data(), attributes.size(), 0) != 0 ||
            ::fsetxattr(fd, "user.qm.cloudfile", state, static_cast<size_t>(stateLength), 0) != 0) {
            std::fprintf(stderr, "raw creation failed at %s\n", path.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
    return seconds(Clock::now() - start);
}

double sum(const std::vector<double>& values, size_t from, size_t count)
{
    double total = 0;
    for (size_t i = from; i < from + count && i < values.size(); ++i)
        total += values[i];
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::max(kPerFolder * 10, std::atoi(argv[1])) : 100000;
    const int folders = files / kPerFolder;
    qmtest::TestMachine machine;
    const std::string rootLinux = machine.driveC() + "/Sync";
    const std::string rawLinux = machine.driveC() + "/Raw";
    std::filesystem::create_directories(rootLinux);
    std::filesystem::create_directories(rawLinux);
    if (FAILED(qmbench::registerBenchRoot(L"C:\\Sync"))) {
        std::fprintf(stderr, "registration failed\n");
        return 1;
    }
    // Folder by folder in turns, so both sides meet the same state of the file system.
    std::vector<double> raw, standIn;
    for (int f = 0; f < folders; ++f) {
        raw.push_back(rawFolder(rawLinux, f));
        standIn.push_back(standInFolder(L"C:\\Sync", f));
    }
    const double rawRate = folders * kPerFolder / sum(raw, 0, raw.size());
    const double standInRate = folders * kPerFolder / sum(standIn, 0, standIn.size());
    std::printf("BENCH|CfCreatePlaceholders, %d files in folders of %d|%.0f files/s|%.0f files/s|%.2f\n", files,
                kPerFolder, standInRate, rawRate, standInRate / rawRate);
    // Flat cost: the last folders against the first ones of the same run.
    const double firstCost = sum(standIn, 0, 10) / (10.0 * kPerFolder) * 1e6;
    const double lastCost = sum(standIn, standIn.size() - 10, 10) / (10.0 * kPerFolder) * 1e6;
    std::printf("BENCH|CfCreatePlaceholders cost per file, last 10 folders against first 10|%.1f us|%.1f us|%.2f\n",
                lastCost, firstCost, lastCost / firstCost);
    return 0;
}
