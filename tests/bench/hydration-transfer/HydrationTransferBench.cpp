// Hydration through TRANSFER_DATA against raw pwrite of the same chunks into a sparse file of
// the same size, at 4 KiB and 1 MiB chunks (median of three runs each).
//   bench_hydration-transfer [MiB]   (256 when not given)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/cloudfiles/CfApi.h"
#include "platform/base/Handles.h"
#include "platform/files/FileApi.h"
#include "tests/bench/BenchSyncRoot.h"
#include "tests/support/TestMachine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds exactly one chunk. main refills it for each chunk size, and every TRANSFER_DATA and every
// pwrite sends the same bytes from its start, so it must never be shorter than chunkSize.
std::vector<char> source;       // the data every chunk sends (one chunk's worth)
// Atomic because main writes it while the fetch callback reads it on the platform's thread.
std::atomic<LONGLONG> chunkSize{4096};
// Set by the callback on any failed CfExecute; standInRun turns it into a -1 result.
std::atomic<bool> failed{false};

// Answers a fetch by pushing the whole file from offset 0 to FileSize in chunk-sized TRANSFER_DATA
// operations. It ignores the requested range, since the parameters are unused; a 1 MiB file at
// 4096-byte chunks takes 256 calls.
void onFetchData(const CF_CALLBACK_INFO* info, const CF_CALLBACK_PARAMETERS*)
{
    CF_OPERATION_INFO op{};
    op.StructSize = sizeof(op);
    op.Type = CF_OPERATION_TYPE_TRANSFER_DATA;
    op.ConnectionKey = info->ConnectionKey;
    op.TransferKey = info->TransferKey;
    const LONGLONG size = info->FileSize.QuadPart;
    const LONGLONG chunk = chunkSize;
    for (LONGLONG offset = 0; offset < size; offset += chunk) {
        CF_OPERATION_PARAMETERS params{};
        params.ParamSize = sizeof(params);
        params.TransferData.CompletionStatus = STATUS_SUCCESS;
        params.TransferData.Buffer = source.data();
        params.TransferData.Offset.QuadPart = offset;
        // Clips the last chunk: for a size of 10000 at 4096, the offsets are 0, 4096 and 8192 and
        // the lengths are 4096, 4096 and 1808.
        params.TransferData.Length.QuadPart = std::min(chunk, size - offset);
        // Stops at the first failure and leaves the rest of the file untransferred; the flag
        // carries the failure to the timing.
        if (FAILED(CfExecute(&op, &params))) {
            failed = true;
            return;
        }
    }
}

// Registers FETCH_DATA as the only callback, so the platform asks this provider for nothing else.
const CF_CALLBACK_REGISTRATION kCallbacks[] = {
    {CF_CALLBACK_TYPE_FETCH_DATA, onFetchData},
    CF_CALLBACK_REGISTRATION_END,
};

// Creates placeholder f<run>.bin of the given size, with the run as its identity, then opens it
// and times one whole-file CfHydratePlaceholder. Returns the seconds, or -1 on any failure.
double standInRun(const std::wstring& folder, int run, LONGLONG size)
{
    // main never resets run between chunk sizes, so each of the six placeholders gets its own
    // name.
    const std::wstring name = L"f" + std::to_wstring(run) + L".bin";
    CF_PLACEHOLDER_CREATE_INFO entry{};
    const LONGLONG id = run;
    entry.RelativeFileName = name.c_str();
    entry.FsMetadata.FileSize.QuadPart = size;
    entry.FileIdentity = &id;
    entry.FileIdentityLength = sizeof(id);
    entry.Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
    // Checks both the batch HRESULT and the entry's own Result, since the batch call reports on
    // the call as a whole.
    if (FAILED(CfCreatePlaceholders(folder.c_str(), &entry, 1, CF_CREATE_FLAG_NONE, nullptr)) || FAILED(entry.Result))
        return -1;
    const std::wstring path = folder + L"\\" + name;
    HANDLE handle = CreateFileW(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER start{}, all{};
    // Offset 0 with length -1 asks for hydration up to the end of the file.
    all.QuadPart = -1;
    const auto began = Clock::now();
    // Only this call is timed; the callback's chunk loop runs inside it.
    const HRESULT result = CfHydratePlaceholder(handle, start, all, CF_HYDRATE_FLAG_NONE, nullptr);
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    CloseHandle(handle);
    // Deleting the file lets every run start from a new dehydrated placeholder.
    DeleteFileW(path.c_str());
    return FAILED(result) || failed ? -1 : took;
}

double rawRun(const std::string& folder, int run, LONGLONG size)
{
    const std::string path = folder + "/r" + std::to_string(run) + ".bin";
    // O_EXCL makes the open fail, and the run return -1, if a file of that name is still there.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The sparse extension happens before the clock starts, like the placeholder, which already
    // has its size before hydration.
    if (fd < 0 || ::ftruncate(fd, size) != 0)
        return -1;
    const LONGLONG chunk = chunkSize;
    const auto began = Clock::now();
    for (LONGLONG offset = 0; offset < size; offset += chunk) {
        const auto length = static_cast<size_t>(std::min(chunk, size - offset));
        // A short write counts as a failed run.
        if (::pwrite(fd, source.data(), length, offset) != static_cast<ssize_t>(length))
            return -1;
    }
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    ::close(fd);
    ::unlink(path.c_str());
    return took;
}

// Sorts a copy and takes the middle element; of three runs, that is the second smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // A value under 1, or one atoi cannot parse (0), becomes 1 MiB; with no argument the size is
    // 256 MiB.
    const LONGLONG mebibytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    const LONGLONG size = mebibytes * 1024 * 1024;
    qmtest::TestMachine machine;
    std::filesystem::create_directories(machine.driveC() + "/Sync");
    std::filesystem::create_directories(machine.driveC() + "/Raw");
    // Static, so the context pointer stays valid for the whole connection.
    static int context = 0;
    CF_CONNECTION_KEY key{};
    if (FAILED(qmbench::registerBenchRoot(L"C:\\Sync")) ||
        FAILED(CfConnectSyncRoot(L"C:\\Sync", kCallbacks, &context, CF_CONNECT_FLAG_NONE, &key))) {
        std::fprintf(stderr, "registration or connection failed\n");
        return 1;
    }
    int run = 0;
    for (const LONGLONG chunk : {LONGLONG{4096}, LONGLONG{1024 * 1024}}) {
        chunkSize = chunk;
        source.assign(static_cast<size_t>(chunk), 'x');
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<char>(i * 7 + 3);
        std::vector<double> standIn, raw;
        // Interleaves the raw and placeholder runs of each chunk size under one shared run
        // counter.
        for (int i = 0; i < 3; ++i, ++run) {
            raw.push_back(rawRun(machine.driveC() + "/Raw", run, size));
            standIn.push_back(standInRun(L"C:\\Sync", run, size));
        }
        // A -1 from any run ends the bench with exit code 1.
        if (*std::min_element(raw.begin(), raw.end()) < 0 || *std::min_element(standIn.begin(), standIn.end()) < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        // MiB over median seconds; for example, 256 MiB in 0.5 s gives 512 MiB/s.
        const double standInRate = static_cast<double>(mebibytes) / median(standIn);
        const double rawRate = static_cast<double>(mebibytes) / median(raw);
        // The fields are label, placeholder rate, raw rate and the placeholder-to-raw ratio.
        std::printf("BENCH|hydration of %lld MiB through TRANSFER_DATA, %lld KiB chunks|%.0f MiB/s|%.0f MiB/s|%.2f\n",
                    static_cast<long long>(mebibytes), static_cast<long long>(chunk / 1024), standInRate, rawRate, standInRate / rawRate);
    }
    CfDisconnectSyncRoot(key);
    return 0;
}
