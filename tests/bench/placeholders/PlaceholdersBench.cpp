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

// Seconds per folder of the stand-in's creation.
std::vector<double> standInRun(const std::wstring& root, int folders)
{
    std::vector<double> perFolder;
    std::vector<std::wstring> names(kPerFolder);
    for (int i = 0; i < kPerFolder; ++i)
        names[i] = L"file" + std::to_wstring(i) + L".txt";
    const LONGLONG id = 42;
    for (int f = 0; f < folders; ++f) {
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
        perFolder.push_back(seconds(Clock::now() - start));
    }
    return perFolder;
}

std::vector<double> rawRun(const std::string& root, int folders)
{
    std::vector<double> perFolder;
    const std::string state = R"({"placeholder":true,"identity":"2a00000000000000","dehydrated":true})";
    const std::string attributes = "00400200";
    for (int f = 0; f < folders; ++f) {
        const std::string folder = root + "/d" + std::to_string(f);
        const auto start = Clock::now();
        std::filesystem::create_directory(folder);
        for (int i = 0; i < kPerFolder; ++i) {
            const std::string path = folder + "/file" + std::to_string(i) + ".txt";
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 || ::ftruncate(fd, 1000 + i) != 0 ||
                ::fsetxattr(fd, "user.qm.attributes", attributes.data(), attributes.size(), 0) != 0 ||
                ::fsetxattr(fd, "user.qm.cloudfile", state.data(), state.size(), 0) != 0) {
                std::fprintf(stderr, "raw creation failed at %s\n", path.c_str());
                std::exit(1);
            }
            ::close(fd);
        }
        perFolder.push_back(seconds(Clock::now() - start));
    }
    return perFolder;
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
    const auto raw = rawRun(rawLinux, folders);
    const auto standIn = standInRun(L"C:\\Sync", folders);
    const double rawRate = folders * kPerFolder / sum(raw, 0, raw.size());
    const double standInRate = folders * kPerFolder / sum(standIn, 0, standIn.size());
    std::printf("BENCH|CfCreatePlaceholders, %d files in folders of %d|%.0f files/s|%.0f files/s|%.2f\n", files,
                kPerFolder, standInRate, rawRate, standInRate / rawRate);
    const double firstCost = sum(standIn, 0, 10) / (10.0 * kPerFolder) * 1e6;
    const double lastCost = sum(standIn, standIn.size() - 10, 10) / (10.0 * kPerFolder) * 1e6;
    const double rawLast = sum(raw, raw.size() - 10, 10) / (10.0 * kPerFolder) * 1e6;
    const double rawFirst = sum(raw, 0, 10) / (10.0 * kPerFolder) * 1e6;
    std::printf("BENCH|CfCreatePlaceholders cost growth, last 10 folders over first 10|%.2f (%.1f us/file)|%.2f (raw)|%.2f\n",
                lastCost / firstCost, lastCost, rawLast / rawFirst, (lastCost / firstCost) / (rawLast / rawFirst));
    return 0;
}
