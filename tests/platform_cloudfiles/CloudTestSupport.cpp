/*
 * Implements the in-process sync provider that the cloud-file tests drive. The callbacks in
 * kCallbacks read their instructions from the shared Provider singleton, answer requests with
 * CfExecute transfers, and record results, progress, threads and cancellations back into it
 * through note. note takes the mutex and wakes waitFor, so a test thread can block until a
 * callback reaches a given point. CloudTest::SetUp resets the provider before each test. Its
 * helpers register, connect, create placeholders and open them, and TearDown disconnects and then
 * waits for callbacks still running.
 */
#include "tests/platform_cloudfiles/CloudTestSupport.h"

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/machine/MachineRoot.h"

namespace cftest {
namespace {

// Block size for data transfers: serve sends whole 4096-byte blocks, and only the final piece may
// be shorter.
constexpr LONGLONG kChunk = 4096;

// Sends one TRANSFER_DATA operation for the request named by the callback's connection and
// transfer keys. With a failing status and a null buffer, as FailRange uses, it carries that
// status for the range instead of data.
HRESULT sendData(const CF_CALLBACK_INFO* info, NTSTATUS status, const void* buffer, LONGLONG offset, LONGLONG length)
{
    CF_OPERATION_INFO op{};
    op.StructSize = sizeof(op);
    op.Type = CF_OPERATION_TYPE_TRANSFER_DATA;
    op.ConnectionKey = info->ConnectionKey;
    op.TransferKey = info->TransferKey;
    CF_OPERATION_PARAMETERS params{};
    params.ParamSize = 40;
    params.TransferData.CompletionStatus = status;
    params.TransferData.Buffer = buffer;
    params.TransferData.Offset.QuadPart = offset;
    params.TransferData.Length.QuadPart = length;
    return CfExecute(&op, &params);
}

// Appends each CfExecute result under the provider's lock and in order, so tests can pick out a
// particular send, such as the third one in AnAnswerAfterTheEndIsRefused.
void record(HRESULT result)
{
    Provider::instance().note([&] { Provider::instance().executeResults.push_back(result); });
}

// Whole blocks first, then the rest, with progress after each block (as a provider does).
void serve(const CF_CALLBACK_INFO* info, const std::string& content, int gapMs = 0)
{
    auto& provider = Provider::instance();
    const LONGLONG size = static_cast<LONGLONG>(content.size());
    LONGLONG offset = 0;
    // Worked example: for 3*4096+100 bytes, the loop sends blocks at 0, 4096 and 8192 with a
    // progress report after each, and the final call sends the last 100 bytes at 12288. For
    // exactly 4096 bytes, the loop sends one block and the final send has length 0.
    for (; offset + kChunk <= size; offset += kChunk) {
        record(sendData(info, STATUS_SUCCESS, content.data() + offset, offset, kChunk));
        CfReportProviderProgress(info->ConnectionKey, info->TransferKey, info->FileSize, large(offset + kChunk));
        // Progress is recorded as (file size, bytes done) pairs, one per whole block and none for
        // the shorter rest; a.txt of 3*4096+100 bytes gives three entries.
        provider.note([&] { provider.progress.emplace_back(size, offset + kChunk); });
        if (gapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    // The rest is sent even when it is empty, so an empty file, or one that is an exact multiple
    // of 4096, still gets a final zero-length transfer.
    record(sendData(info, STATUS_SUCCESS, content.data() + offset, offset, size - offset));
}

// Every range a whole block: the last one reaches past the end of the file.
void overshoot(const CF_CALLBACK_INFO* info, std::string content)
{
    const LONGLONG size = static_cast<LONGLONG>(content.size());
    // The size is taken before padding, so the loop stops at the file's real end while each send
    // can still read a full block. Example: 5000 bytes sends 0..4096 and 4096..8192, and the
    // second send reaches 3192 bytes past the end.
    content.resize(content.size() + kChunk, '#');
    for (LONGLONG offset = 0; offset < size; offset += kChunk)
        record(sendData(info, STATUS_SUCCESS, content.data() + offset, offset, kChunk));
}

void onFetchData(const CF_CALLBACK_INFO* info, const CF_CALLBACK_PARAMETERS* params)
{
    auto& provider = Provider::instance();
    // running counts callbacks in progress. The compare-exchange loop raises mostAtOnce to the new
    // count only when it is higher, and retries when another callback changed it in between.
    const int now = ++provider.running;
    int most = provider.mostAtOnce.load();
    while (now > most && !provider.mostAtOnce.compare_exchange_weak(most, now)) {
    }
    std::string content;
    Answer answer;
    NTSTATUS failStatus = STATUS_UNSUCCESSFUL;
    int gapMs = 0;
    // Instructions are copied out under the lock so the transfers below run without holding it. A
    // per-path entry in answers overrides the default answer, and a path with no stored content
    // creates an empty entry and serves an empty string.
    provider.note([&] {
        ++provider.fetches;
        provider.callbackThreads.push_back(std::this_thread::get_id());
        content = provider.contents[info->NormalizedPath];
        const auto it = provider.answers.find(info->NormalizedPath);
        answer = it == provider.answers.end() ? provider.answer : it->second;
        failStatus = provider.failStatus;
        gapMs = provider.slowGapMs;
    });
    const LONGLONG size = static_cast<LONGLONG>(content.size());
    switch (answer) {
    case Answer::Serve:
        serve(info, content);
        break;
    case Answer::ServeTwice:
        serve(info, content);
        serve(info, content);
        break;
    case Answer::FailRange:
        // A first whole block goes out only when the file is larger than one block. The failure
        // status then covers exactly the range the request asked for.
        if (size > kChunk)
            record(sendData(info, STATUS_SUCCESS, content.data(), 0, kChunk));
        record(sendData(info, failStatus, nullptr, params->FetchData.RequiredFileOffset.QuadPart,
                        params->FetchData.RequiredLength.QuadPart));
        break;
    case Answer::WaitForCancel:
        if (size > kChunk)
            record(sendData(info, STATUS_SUCCESS, content.data(), 0, kChunk));
        // firstChunkSent tells a waiting test that the request is under way, so it can cancel
        // mid-transfer. The wait then lasts until onCancel records a flag, or until waitFor's
        // default 3000 ms passes.
        provider.note([&] { provider.firstChunkSent = true; });
        provider.waitFor([&] { return !provider.cancelFlags.empty(); });
        // Too late: the request has ended.
        record(sendData(info, STATUS_SUCCESS, content.data(), 0, size));
        break;
    case Answer::Slow:
        serve(info, content, gapMs);
        break;
    case Answer::Overshoot:
        overshoot(info, content);
        break;
    // Sends nothing. The tests use this answer to reach the time-out and disconnect outcomes.
    case Answer::Never:
        break;
    }
    // running drops only after every transfer has returned, so TearDown and tests waiting for
    // running == 0 know that no callback is still using the provider's data.
    --provider.running;
}

void onCancel(const CF_CALLBACK_INFO*, const CF_CALLBACK_PARAMETERS* params)
{
    auto& provider = Provider::instance();
    // Each cancel's flags are kept in arrival order; going through note wakes a WaitForCancel
    // callback and any test waiting on cancelFlags.
    provider.note([&] { provider.cancelFlags.push_back(params->Cancel.Flags); });
}

void onFetchPlaceholders(const CF_CALLBACK_INFO* info, const CF_CALLBACK_PARAMETERS*)
{
    auto& provider = Provider::instance();
    provider.note([&] { provider.listed.push_back(info->NormalizedPath); });
    // Answers a listing with two fixed entries, a 10-byte child.txt and a folder named sub, each
    // in sync with 8-byte identities 501 and 502. The folder that was asked for is recorded in
    // listed.
    CF_PLACEHOLDER_CREATE_INFO entries[2]{};
    const LONGLONG ids[2] = {501, 502};
    entries[0].RelativeFileName = L"child.txt";
    entries[0].FsMetadata.FileSize.QuadPart = 10;
    entries[1].RelativeFileName = L"sub";
    entries[1].FsMetadata.BasicInfo.FileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    for (int i = 0; i < 2; ++i) {
        entries[i].FileIdentity = &ids[i];
        entries[i].FileIdentityLength = 8;
        entries[i].Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
    }
    CF_OPERATION_INFO op{};
    op.StructSize = sizeof(op);
    op.Type = CF_OPERATION_TYPE_TRANSFER_PLACEHOLDERS;
    op.ConnectionKey = info->ConnectionKey;
    op.TransferKey = info->TransferKey;
    CF_OPERATION_PARAMETERS params{};
    params.ParamSize = 48;
    // This flag marks the listed folder as fully populated, so listing it again does not call
    // back; FolderListingAsksTheProviderOnce counts on that.
    params.TransferPlaceholders.Flags = CF_OPERATION_TRANSFER_PLACEHOLDERS_FLAG_DISABLE_ON_DEMAND_POPULATION;
    params.TransferPlaceholders.PlaceholderTotalCount.QuadPart = 2;
    params.TransferPlaceholders.PlaceholderArray = entries;
    params.TransferPlaceholders.PlaceholderCount = 2;
    record(CfExecute(&op, &params));
}

} // namespace

// One table is shared by every connection: data fetch, its cancel, and folder listing, ended by
// the terminator entry.
const CF_CALLBACK_REGISTRATION kCallbacks[] = {
    {CF_CALLBACK_TYPE_FETCH_DATA, onFetchData},
    {CF_CALLBACK_TYPE_CANCEL_FETCH_DATA, onCancel},
    {CF_CALLBACK_TYPE_FETCH_PLACEHOLDERS, onFetchPlaceholders},
    CF_CALLBACK_REGISTRATION_END,
};

LARGE_INTEGER large(LONGLONG value)
{
    LARGE_INTEGER result;
    result.QuadPart = value;
    return result;
}

std::string pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return text;
}

Provider& Provider::instance()
{
    // A function-local static, so callbacks and tests all reach one object, created on first use
    // and kept until the process exits. TearDown relies on that lifetime.
    static Provider provider;
    return provider;
}

void Provider::reset()
{
    // Restores each field to the default the header gives it. running is the only field left
    // alone, because it counts callbacks actually in progress.
    std::lock_guard<std::mutex> lock(mutex);
    answer = Answer::Serve;
    answers.clear();
    failStatus = STATUS_UNSUCCESSFUL;
    slowGapMs = 100;
    contents.clear();
    progress.clear();
    listed.clear();
    executeResults.clear();
    callbackThreads.clear();
    cancelFlags.clear();
    fetches = 0;
    firstChunkSent = false;
    mostAtOnce = 0;
}

void Provider::note(const std::function<void()>& change)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        change();
    }
    // Waiters are notified after the lock is released, so a woken waitFor can take it at once and
    // see the change.
    changed.notify_all();
}

bool Provider::waitFor(const std::function<bool()>& condition, int milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is evaluated under the mutex, so it may read fields that callbacks change
    // through note. The result is false when the condition is still false at the time limit.
    return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), condition);
}

void CloudTest::SetUp()
{
    // Each test starts from a reset provider and an existing root folder on drive C's Linux side.
    // The request time-out is set to 400 ms, which individual tests raise or lower.
    Provider::instance().reset();
    std::filesystem::create_directories(rootLinux());
    standin::setMachineFact("cloudFilesRequestTimeoutMs", 400);
}

void CloudTest::TearDown()
{
    // Tests that disconnect on their own set connected_ to false, so the key is not disconnected
    // twice.
    if (connected_)
        CfDisconnectSyncRoot(key_);
    // Callbacks still running finish against the provider object, which outlives the test.
    Provider::instance().waitFor([] { return Provider::instance().running == 0; }, 3000);
}

HRESULT CloudTest::registerRoot(const std::wstring& path, CF_REGISTER_FLAGS flags)
{
    // Registers with full hydration and full population. The default update flag lets a second
    // registration of the same path replace the first, while CF_REGISTER_FLAG_NONE gets
    // ERROR_ALREADY_EXISTS.
    CF_SYNC_REGISTRATION registration{};
    registration.StructSize = sizeof(registration);
    registration.ProviderName = L"TestProvider";
    registration.ProviderVersion = L"1.0.0";
    registration.ProviderId = GUID{0x99E069EC, 0x2087, 0x4EE1, {0x82, 0xA4, 0xDB, 0x4A, 0x2D, 0xAB, 0xD0, 0x0E}};
    CF_SYNC_POLICIES policies{};
    policies.StructSize = 24;
    policies.Hydration.Primary = CF_HYDRATION_POLICY_FULL;
    policies.Population.Primary = CF_POPULATION_POLICY_FULL;
    policies.InSync = CF_INSYNC_POLICY_PRESERVE_INSYNC_FOR_SYNC_ENGINE;
    return CfRegisterSyncRoot(path.c_str(), &registration, &policies, flags);
}

HRESULT CloudTest::connect()
{
    // The context is static so its address stays valid for the whole connection. Each callback is
    // asked to carry process information and the full file path.
    static int context = 0;
    const HRESULT result = CfConnectSyncRoot(rootPath().c_str(), kCallbacks, &context,
                                             CF_CONNECT_FLAG_REQUIRE_PROCESS_INFO | CF_CONNECT_FLAG_REQUIRE_FULL_FILE_PATH,
                                             &key_);
    // connected_ records success, so TearDown disconnects only a key that connect actually
    // returned.
    connected_ = SUCCEEDED(result);
    return result;
}

HRESULT CloudTest::createFile(const std::wstring& folder, const std::wstring& name, const std::string& content, LONGLONG id)
{
    const std::wstring full = folder + L"\\" + name;
    Provider::instance().note([&] { Provider::instance().contents[full.substr(2)] = content; });
    CF_PLACEHOLDER_CREATE_INFO entry{};
    entry.RelativeFileName = name.c_str();
    entry.FsMetadata.FileSize.QuadPart = static_cast<LONGLONG>(content.size());
    entry.FsMetadata.BasicInfo.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    entry.FsMetadata.BasicInfo.LastWriteTime.QuadPart = 133000000000000000LL;
    entry.FsMetadata.BasicInfo.CreationTime.QuadPart = 132000000000000000LL;
    // The identity is the 8 bytes of the id parameter, which stays alive for the whole
    // CfCreatePlaceholders call.
    entry.FileIdentity = &id;
    entry.FileIdentityLength = 8;
    entry.Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
    DWORD processed = 0;
    const HRESULT result = CfCreatePlaceholders(folder.c_str(), &entry, 1, CF_CREATE_FLAG_NONE, &processed);
    // The call as a whole can succeed while its one entry fails, so the entry's own Result is
    // returned; a second a.txt, for example, gives ERROR_ALREADY_EXISTS there.
    return FAILED(result) ? result : entry.Result;
}

HRESULT CloudTest::createFolder(const std::wstring& folder, const std::wstring& name, LONGLONG id, bool onDemand)
{
    CF_PLACEHOLDER_CREATE_INFO entry{};
    entry.RelativeFileName = name.c_str();
    entry.FsMetadata.BasicInfo.FileAttributes = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY;
    entry.FileIdentity = &id;
    entry.FileIdentityLength = 8;
    entry.Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
    // Without onDemand, the folder is created with on-demand population disabled, so listing it
    // never reaches onFetchPlaceholders.
    if (!onDemand)
        entry.Flags = entry.Flags | CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION;
    return CfCreatePlaceholders(folder.c_str(), &entry, 1, CF_CREATE_FLAG_NONE, nullptr);
}

HANDLE CloudTest::open(const std::wstring& path)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Folders are opened through CfOpenFileWithOplock, and if that fails the handle stays
    // INVALID_HANDLE_VALUE. Files are opened with CreateFileW, asking for no access rights.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CfOpenFileWithOplock(path.c_str(), CF_OPEN_FILE_FLAG_NONE, &handle);
        return handle;
    }
    return CreateFileW(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

CF_PLACEHOLDER_BASIC_INFO* CloudTest::info(const std::wstring& path, std::vector<BYTE>& buffer, HRESULT* result)
{
    // The result points into buffer, so it is valid only while the caller's buffer lives and until
    // the next call refills it. On failure the result is null, and the HRESULT is passed out
    // through result when asked.
    buffer.assign(160, 0);
    HANDLE handle = open(path);
    const HRESULT got = CfGetPlaceholderInfo(handle, CF_PLACEHOLDER_INFO_BASIC, buffer.data(), 160, nullptr);
    CloseHandle(handle);
    if (result != nullptr)
        *result = got;
    return SUCCEEDED(got) ? reinterpret_cast<CF_PLACEHOLDER_BASIC_INFO*>(buffer.data()) : nullptr;
}

HRESULT CloudTest::hydrate(const std::wstring& path)
{
    HANDLE handle = open(path);
    // A range from 0 to the largest LONGLONG covers the whole file whatever its size; dehydrate
    // uses the same range.
    const HRESULT result = CfHydratePlaceholder(handle, large(0), large(0x7FFFFFFFFFFFFFFFLL), CF_HYDRATE_FLAG_NONE, nullptr);
    CloseHandle(handle);
    return result;
}

HRESULT CloudTest::dehydrate(const std::wstring& path)
{
    HANDLE handle = open(path);
    const HRESULT result = CfDehydratePlaceholder(handle, large(0), large(0x7FFFFFFFFFFFFFFFLL), CF_DEHYDRATE_FLAG_NONE, nullptr);
    CloseHandle(handle);
    return result;
}

HRESULT CloudTest::setPin(const std::wstring& path, CF_PIN_STATE pin)
{
    HANDLE handle = open(path);
    const HRESULT result = CfSetPinState(handle, pin, CF_SET_PIN_FLAG_NONE, nullptr);
    CloseHandle(handle);
    return result;
}

} // namespace cftest
