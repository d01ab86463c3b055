// Revert, updates with metadata, transfers that reach the end, failure statuses, time-outs kept
// alive by the provider's work, pin states in the attributes and touches that keep in sync.
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/cloudfiles/StateDump.h"
#include "platform/journal/JournalApi.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"

using namespace cftest;

namespace {

// Fixture helpers that turn a name under the sync root into its Windows path or its Linux path, so
// one file can be driven through the cloud-files calls and checked with POSIX calls.
class PlaceholderRules : public CloudTest {
protected:
    // The UTF-16 name is converted to UTF-8 and joined with a slash, so L"a.txt" becomes
    // rootLinux() + "/a.txt".
    std::string linuxOf(const std::wstring& name) const { return rootLinux() + "/" + standin::utf16ToUtf8(name); }
    std::wstring pathOf(const std::wstring& name) const { return rootPath() + L"\\" + name; }
    // A file that info cannot describe, such as a plain file, returns null and counts as not in
    // sync, so false means either "not a placeholder" or "out of sync".
    bool inSync(const std::wstring& name)
    {
        // The buffer is handed to info and stays alive until InSyncState has been read through the
        // returned pointer.
        std::vector<BYTE> buffer;
        auto* placeholder = info(pathOf(name), buffer);
        return placeholder != nullptr && placeholder->InSyncState == CF_IN_SYNC_STATE_IN_SYNC;
    }
    // The handle is closed before the result is returned, whether the revert succeeded or not.
    HRESULT revert(const std::wstring& name)
    {
        HANDLE handle = open(pathOf(name));
        const HRESULT result = CfRevertPlaceholder(handle, CF_REVERT_FLAG_NONE, nullptr);
        CloseHandle(handle);
        return result;
    }
    // Opens the file from another program (cftool) and returns the result it saw.
    HRESULT openElsewhere(const std::wstring& name)
    {
        // Standard error goes to /dev/null, so only the tool's JSON reaches the parser.
        std::string output;
        // The single quotes keep a path with spaces as one shell argument.
        qmtest::runCommand(qmtest::toolPath("cftool") + " open '" + standin::utf16ToUtf8(pathOf(name)) + "' 2>/dev/null",
                           output);
        // Output that is not JSON, or that lacks a numeric "result", throws here and is reported
        // as E_FAIL, so a tool that failed to run shows as a failed open instead of aborting the
        // test.
        try {
            // The tool prints the HRESULT as an unsigned 32-bit number; the cast turns a value
            // such as 0x80070002 back into the negative failure code.
            return static_cast<HRESULT>(nlohmann::json::parse(output)["result"].get<std::uint32_t>());
        } catch (const std::exception&) {
            return E_FAIL;
        }
    }
};

// Each case names its file, whether the provider is connected, how the provider answers the fetch,
// and what the revert must return.
TEST_F(PlaceholderRules, RevertFetchesADehydratedFileFirstAndChangesNothingWhenThatFails)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    // With a 300 ms time-out, the "silent" case, whose provider never answers, ends with the
    // time-out error quickly.
    standin::setMachineFact("cloudFilesRequestTimeoutMs", 300);
    // The cases run in order on one root: the unconnected one first, then a single connect that
    // later cases keep.
    const struct {
        const wchar_t* name;
        bool connected;
        Answer answer;
        HRESULT expected;
    } cases[] = {
        {L"unconnected", false, Answer::Serve, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING)},
        {L"served", true, Answer::Serve, S_OK},
        {L"failed", true, Answer::FailRange, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_UNSUCCESSFUL)},
        {L"silent", true, Answer::Never, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_TIMEOUT)},
    };
    const std::string content = pattern(9000);
    for (const auto& c : cases) {
        SCOPED_TRACE(standin::utf16ToUtf8(c.name));
        // connect is called only at the first connected case, and connected_ stays set for the
        // cases after it.
        if (c.connected && !connected_) {
            ASSERT_EQ(connect(), S_OK);
        }
        ASSERT_EQ(createFile(rootPath(), c.name, content, 1), S_OK);
        // The answer is set after the file exists and before the revert, so it governs the fetch
        // that the revert starts.
        Provider::instance().answer = c.answer;
        EXPECT_EQ(revert(c.name), c.expected);
        const auto dump = standin::dumpItem(pathOf(c.name));
        const DWORD attributes = GetFileAttributesW(pathOf(c.name).c_str());
        // A successful revert leaves an ordinary full file. A failed one changes nothing: the file
        // is still a dehydrated, in-sync placeholder without data, carrying the recall attribute.
        if (SUCCEEDED(c.expected)) {
            EXPECT_FALSE(dump["isPlaceholder"].get<bool>());
            EXPECT_EQ(qmtest::TestMachine::readFile(linuxOf(c.name)), content);
            EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS));
        } else {
            EXPECT_TRUE(dump["isPlaceholder"].get<bool>());
            EXPECT_TRUE(dump["dehydrated"].get<bool>());
            EXPECT_FALSE(dump["holdsData"].get<bool>());
            EXPECT_TRUE(attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
            EXPECT_TRUE(inSync(c.name));
        }
        // Waits until the provider reports no running work, so a callback left over from this case
        // does not overlap the next one.
        Provider::instance().waitFor([] { return Provider::instance().running == 0; });
    }
}

TEST_F(PlaceholderRules, AnUpdateWithSizeZeroEmptiesTheFileAndZeroTimesChangeNothing)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    // One file is hydrated and one is left dehydrated, so the update is checked in both states.
    ASSERT_EQ(createFile(rootPath(), L"hydrated.txt", pattern(9000), 1), S_OK);
    ASSERT_EQ(hydrate(pathOf(L"hydrated.txt")), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"dehydrated.txt", pattern(9000), 2), S_OK);
    for (const wchar_t* name : {L"hydrated.txt", L"dehydrated.txt"}) {
        SCOPED_TRACE(standin::utf16ToUtf8(name));
        struct stat before {};
        ASSERT_EQ(::stat(linuxOf(name).c_str(), &before), 0);
        // Recorded so the test can check that the update leaves the hydration state as it was.
        const bool wasDehydrated = standin::dumpItem(pathOf(name))["dehydrated"].get<bool>();
        CF_FS_METADATA meta{};  // size 0, every time 0
        HANDLE handle = open(pathOf(name));
        // No identity, no ranges and no flags, only the metadata: a size of 0 empties the file,
        // and times of 0 leave its times unchanged.
        EXPECT_EQ(CfUpdatePlaceholder(handle, &meta, nullptr, 0, nullptr, 0, CF_UPDATE_FLAG_NONE, nullptr, nullptr), S_OK);
        CloseHandle(handle);
        struct stat after {};
        ASSERT_EQ(::stat(linuxOf(name).c_str(), &after), 0);
        EXPECT_EQ(after.st_size, 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(standin::dumpItem(pathOf(name))["dehydrated"].get<bool>(), wasDehydrated);
        // The file must still be in sync even though CF_UPDATE_FLAG_MARK_IN_SYNC was not passed.
        EXPECT_TRUE(inSync(name));
        // Hydrating the now zero-size file succeeds and yields no bytes, so none of the old 9000
        // remain.
        EXPECT_EQ(hydrate(pathOf(name)), S_OK);
        EXPECT_EQ(qmtest::TestMachine::readFile(linuxOf(name)), "");
    }
}

TEST_F(PlaceholderRules, TheLastRangeMayReachPastTheEndAndIsCutThere)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    // Overshoot makes the provider's last range reach past the end of the file.
    Provider::instance().answer = Answer::Overshoot;
    // The sizes sit around the 4096 unit: one byte, one byte short of it, exactly one unit, an
    // uneven 10000, and exactly three units (12288).
    for (size_t size : {size_t{1}, size_t{4095}, size_t{4096}, size_t{10000}, size_t{3 * 4096}}) {
        SCOPED_TRACE(size);
        const std::wstring name = L"f" + std::to_wstring(size);
        ASSERT_EQ(createFile(rootPath(), name, pattern(size), 1), S_OK);
        EXPECT_EQ(hydrate(pathOf(name)), S_OK);
        EXPECT_EQ(qmtest::TestMachine::readFile(linuxOf(name)), pattern(size));
        EXPECT_FALSE(standin::dumpItem(pathOf(name))["dehydrated"].get<bool>());
    }
    // Holds the provider's mutex while reading its list of results.
    std::lock_guard<std::mutex> lock(Provider::instance().mutex);
    // Every transfer call, including the one that reached past the end, must have returned S_OK,
    // so the excess is cut off rather than rejected.
    for (HRESULT result : Provider::instance().executeResults)
        EXPECT_EQ(result, S_OK);
}

TEST_F(PlaceholderRules, TheOpeningProgramSeesCloudFailuresAsTheyAreAndOthersAsUnsuccessful)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    Provider::instance().answer = Answer::FailRange;
    // Statuses of the cloud-file family reach the opening program as their Win32 counterparts. A
    // generic failure, another error, a warning or an unknown code all become
    // ERROR_CLOUD_FILE_UNSUCCESSFUL.
    const struct {
        NTSTATUS status;
        HRESULT expected;
    } cases[] = {
        {STATUS_CLOUD_FILE_NETWORK_UNAVAILABLE, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NETWORK_UNAVAILABLE)},
        {STATUS_CLOUD_FILE_ACCESS_DENIED, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_ACCESS_DENIED)},
        {STATUS_CLOUD_FILE_AUTHENTICATION_FAILED, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_AUTHENTICATION_FAILED)},
        {STATUS_CLOUD_FILE_IN_USE, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_IN_USE)},
        {STATUS_UNSUCCESSFUL, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_UNSUCCESSFUL)},
        {static_cast<NTSTATUS>(0xC0000022u), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_UNSUCCESSFUL)},  // access denied, not the family
        {static_cast<NTSTATUS>(0x80000005u), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_UNSUCCESSFUL)},  // a warning
        {static_cast<NTSTATUS>(0xC000CFFFu), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_UNSUCCESSFUL)},  // no such code
    };
    // Numbers the files f0, f1 and so on, so each case starts with a fresh dehydrated file.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status);
        const std::wstring name = L"f" + std::to_wstring(n++);
        ASSERT_EQ(createFile(rootPath(), name, pattern(9000), 1), S_OK);
        // Sets the status the failing answer will report, through the provider's note, before the
        // open starts the fetch.
        Provider::instance().note([&] { Provider::instance().failStatus = c.status; });
        EXPECT_EQ(openElsewhere(name), c.expected);
        // After the failed fetch, the file is still dehydrated and holds no data.
        EXPECT_TRUE(standin::dumpItem(pathOf(name))["dehydrated"].get<bool>());
        EXPECT_FALSE(standin::dumpItem(pathOf(name))["holdsData"].get<bool>());
    }
}

TEST_F(PlaceholderRules, WorkOnOneRequestKeepsEveryPendingRequestOfTheProviderAlive)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    // The busy transfer lasts about three time-outs, with gaps a tenth of one.
    standin::setMachineFact("cloudFilesRequestTimeoutMs", 1000);
    // A gap of 100 ms is a tenth of the 1000 ms time-out, so no single gap comes near it.
    Provider::instance().slowGapMs = 100;
    ASSERT_EQ(createFile(rootPath(), L"silent.txt", "x", 1), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"busy.txt", pattern(30 * 4096), 2), S_OK);
    // Answers are keyed by the provider-side path: silent.txt is never served, and busy.txt is
    // served slowly.
    Provider::instance().answers[L"\\Users\\u\\Sync\\silent.txt"] = Answer::Never;
    Provider::instance().answers[L"\\Users\\u\\Sync\\busy.txt"] = Answer::Slow;
    using Clock = std::chrono::steady_clock;
    // The silent hydration blocks until its time-out, so it runs on another thread and records
    // when it returned.
    auto silent = std::async(std::launch::async, [&] {
        const HRESULT result = hydrate(pathOf(L"silent.txt"));
        return std::make_pair(result, Clock::now());
    });
    // busy.txt starts only once the provider has seen the silent fetch, so busy's work runs while
    // that request is pending.
    ASSERT_TRUE(Provider::instance().waitFor([] { return Provider::instance().fetches == 1; }));
    EXPECT_EQ(hydrate(pathOf(L"busy.txt")), S_OK);
    const auto busyEnded = Clock::now();
    const auto [result, silentEnded] = silent.get();
    EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_TIMEOUT));  // the time-out still holds
    // Worked example: with a 1000 ms time-out, silent would end about 1 s in, long before busy's
    // roughly 3 s transfer finishes. It ends after busy, so busy's work kept it alive.
    EXPECT_GT(silentEnded, busyEnded);
}

// The provider gives the placeholder a newer version's size while a program's read of the old
// one waits; that read then fails. The file keeps the newer size, without data, so the next read
// asks for the newer version.
// The provider's update of a file whose transfer runs (a newer version listed while a program
// reads the file): the update's size and write time stand once the transfer ends, filled or
// failed, and the file is in sync with them.
TEST_F(PlaceholderRules, AnUpdateDuringATransferKeepsTheUpdatedSizeAndTime)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    standin::setMachineFact("cloudFilesRequestTimeoutMs", 1000);
    constexpr long long kNewTime = 1900000000;  // seconds after 1970
    // FILETIME counts 100-nanosecond ticks from 1601. This is the tick count at the start of 1970.
    constexpr long long kTicksTo1970 = 116444736000000000LL;
    // "filled" keeps its size and is served slowly to the end. "changed" shrinks to 38 bytes and
    // is never served, so its read times out.
    const struct {
        const wchar_t* name;
        Answer answer;
        LONGLONG newSize;
        HRESULT read;
    } cases[] = {
        {L"filled.txt", Answer::Slow, 10599, S_OK},
        {L"changed.txt", Answer::Never, 38, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_TIMEOUT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(standin::utf16ToUtf8(c.name));
        // Reset before each case, so the fetches == 1 wait below counts only this case's fetch.
        Provider::instance().reset();
        Provider::instance().answer = c.answer;
        Provider::instance().slowGapMs = 200;
        ASSERT_EQ(createFile(rootPath(), c.name, pattern(10599), 1), S_OK);
        // The hydration blocks while the transfer runs, so it runs on another thread.
        auto read = std::async(std::launch::async, [&] { return hydrate(pathOf(c.name)); });
        // The update is issued only after the provider has the fetch, so it lands while the
        // transfer runs.
        ASSERT_TRUE(Provider::instance().waitFor([] { return Provider::instance().fetches == 1; }));
        CF_FS_METADATA meta{};
        meta.FileSize.QuadPart = c.newSize;
        // Example: 116444736000000000 + 1900000000 × 10000000 = 135444736000000000 ticks, which
        // stat must show as 1900000000 seconds.
        meta.BasicInfo.LastWriteTime.QuadPart = kTicksTo1970 + kNewTime * 10000000LL;
        HANDLE handle = open(pathOf(c.name));
        EXPECT_EQ(CfUpdatePlaceholder(handle, &meta, nullptr, 0, nullptr, 0, CF_UPDATE_FLAG_MARK_IN_SYNC, nullptr,
                                      nullptr),
                  S_OK);
        CloseHandle(handle);
        EXPECT_EQ(read.get(), c.read);
        struct stat after {};
        ASSERT_EQ(::stat(linuxOf(c.name).c_str(), &after), 0);
        EXPECT_EQ(after.st_size, c.newSize) << "the newer version's size";
        EXPECT_EQ(after.st_mtim.tv_sec, kNewTime) << "the newer version's time";
        // The file ends dehydrated exactly when the read failed, keeping the newer size without
        // data.
        EXPECT_EQ(standin::dumpItem(pathOf(c.name))["dehydrated"].get<bool>(), FAILED(c.read));
        EXPECT_TRUE(inSync(c.name));
    }
}

// A handle whose name was removed while the file lives on under another name (`cp -al` of a tree,
// then `rm -rf` of it) names no place: a hydration through it fails at once, the provider is not
// asked for a name that is gone, and the name left is hydrated with the provider's bytes.
TEST_F(PlaceholderRules, AHandleWhoseNameWasRemovedAsksTheProviderNothing)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    // A generous time-out means a failure that comes at once cannot be a time-out.
    standin::setMachineFact("cloudFilesRequestTimeoutMs", 3000);
    const std::string content = pattern(9000);
    ASSERT_EQ(createFile(rootPath(), L"first.bin", content, 1), S_OK);
    // The bytes the provider serves for the name that survives, keyed by its provider-side path.
    Provider::instance().contents[L"\\Users\\u\\Sync\\left.bin"] = content;
    // The handle is opened while first.bin still exists and stays open after that name is removed.
    HANDLE handle = open(pathOf(L"first.bin"));
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // link adds a second name for the same inode and unlink removes the first, as `cp -al`
    // followed by `rm -rf` would.
    ASSERT_EQ(::link(linuxOf(L"first.bin").c_str(), linuxOf(L"left.bin").c_str()), 0);
    ASSERT_EQ(::unlink(linuxOf(L"first.bin").c_str()), 0);

    // Offset 0 with length -1 asks for the whole file through the handle whose name is gone.
    EXPECT_EQ(CfHydratePlaceholder(handle, large(0), large(-1), CF_HYDRATE_FLAG_NONE, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    CloseHandle(handle);
    EXPECT_EQ(Provider::instance().fetches, 0) << "the provider was asked for the removed name";
    // The surviving name hydrates normally, with the bytes registered for left.bin.
    EXPECT_EQ(hydrate(pathOf(L"left.bin")), S_OK);
    EXPECT_EQ(qmtest::TestMachine::readFile(linuxOf(L"left.bin")), content);
}

TEST_F(PlaceholderRules, AFileStaysInSyncWhileItsTransferRuns)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    // A 10 s time-out, so the slow transfer with 50 ms gaps cannot time out.
    standin::setMachineFact("cloudFilesRequestTimeoutMs", 10000);
    Provider::instance().answer = Answer::Slow;
    Provider::instance().slowGapMs = 50;
    // 32778 bytes, just past eight 4096 units, so the transfer arrives in several pieces.
    const std::string content = pattern(8 * 4096 + 10);
    ASSERT_EQ(createFile(rootPath(), L"slow.txt", content, 1), S_OK);
    auto hydration = std::async(std::launch::async, [&] { return hydrate(pathOf(L"slow.txt")); });
    // Waits for at least two progress reports, so the in-sync check below happens after data has
    // started arriving.
    ASSERT_TRUE(Provider::instance().waitFor([] { return Provider::instance().progress.size() >= 2; }));
    EXPECT_TRUE(inSync(L"slow.txt")) << "during the transfer";
    EXPECT_EQ(hydration.get(), S_OK);
    EXPECT_TRUE(inSync(L"slow.txt")) << "after the transfer";
    EXPECT_EQ(qmtest::TestMachine::readFile(linuxOf(L"slow.txt")), content);
}

TEST_F(PlaceholderRules, PinStatesShowInTheAttributes)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"a.txt", "data", 1), S_OK);
    ASSERT_EQ(createFolder(rootPath(), L"dir", 2, false), S_OK);
    // Each step follows the one before, so a setting must also clear the attribute of the previous
    // one: excluded after unpinned clears FILE_ATTRIBUTE_UNPINNED, and inherit after pinned clears
    // FILE_ATTRIBUTE_PINNED.
    const struct {
        CF_PIN_STATE pin;
        DWORD shown;
    } cases[] = {
        {CF_PIN_STATE_PINNED, FILE_ATTRIBUTE_PINNED},
        {CF_PIN_STATE_UNPINNED, FILE_ATTRIBUTE_UNPINNED},
        {CF_PIN_STATE_EXCLUDED, 0},
        {CF_PIN_STATE_PINNED, FILE_ATTRIBUTE_PINNED},
        {CF_PIN_STATE_INHERIT, 0},
        {CF_PIN_STATE_UNSPECIFIED, 0},
    };
    // The same sequence runs on a file and on a folder. The folder must keep its directory
    // attribute throughout, and the file must never gain it.
    for (const wchar_t* name : {L"a.txt", L"dir"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << standin::utf16ToUtf8(name) << " pin " << c.pin);
            ASSERT_EQ(setPin(pathOf(name), c.pin), S_OK);
            const DWORD attributes = GetFileAttributesW(pathOf(name).c_str());
            EXPECT_EQ(attributes & (FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_UNPINNED), c.shown);
            EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, std::wstring(name) == L"dir" ? FILE_ATTRIBUTE_DIRECTORY : 0u);
        }
    }
}

TEST_F(PlaceholderRules, ATouchKeepsInSyncWhileADataChangeClearsIt)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    // Sets the access time to now and the write time to 1700000000 s plus 5 ns, touching times
    // only and no data.
    const auto touch = [](const std::string& path) {
        const timespec times[2] = {{0, UTIME_NOW}, {1700000000, 5}};
        return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    };
    // Truncates the file and writes the data again, a real data write even when the bytes are the
    // same.
    const auto rewrite = [](const std::string& path, const std::string& data) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    };
    const std::string content = pattern(9000);
    std::string changed = content;
    // Flipping the low bit of byte 5000 keeps the size, so only comparing the content can reveal
    // the change.
    changed[5000] ^= 1;
    // Touches keep a file in sync whether it is hydrated or not, as does rewriting the same bytes.
    // A changed byte, an append, or data written into a dehydrated file clears it, even when a
    // touch follows.
    const struct {
        const wchar_t* name;
        bool hydrated;
        std::function<void(const std::string&)> change;
        bool inSyncAfter;
    } cases[] = {
        {L"touched-dehydrated", false, [&](const std::string& p) { EXPECT_TRUE(touch(p)); }, true},
        {L"touched-hydrated", true, [&](const std::string& p) { EXPECT_TRUE(touch(p)); }, true},
        {L"rewritten-same", true, [&](const std::string& p) { rewrite(p, content); }, true},
        {L"one-byte-changed", true, [&](const std::string& p) { rewrite(p, changed); }, false},
        {L"changed-then-touched", true, [&](const std::string& p) { rewrite(p, changed); EXPECT_TRUE(touch(p)); }, false},
        {L"appended", true, [&](const std::string& p) { std::ofstream(p, std::ios::app) << "x"; }, false},
        {L"data-in-dehydrated", false, [&](const std::string& p) { rewrite(p, content); EXPECT_TRUE(touch(p)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(standin::utf16ToUtf8(c.name));
        ASSERT_EQ(createFile(rootPath(), c.name, content, 1), S_OK);
        if (c.hydrated) {
            ASSERT_EQ(hydrate(pathOf(c.name)), S_OK);
        }
        // Precondition: every case starts in sync, so any change of state comes from c.change.
        ASSERT_TRUE(inSync(c.name));
        c.change(linuxOf(c.name));
        EXPECT_EQ(inSync(c.name), c.inSyncAfter);
        EXPECT_EQ(inSync(c.name), c.inSyncAfter);  // the second look agrees with the first
    }
}

// A state rewritten longer between a reader's look at its size and its read is read again, never
// taken for "no placeholder" (a filter that took it so would let a program read the zeros of a
// dehydrated file).
TEST_F(PlaceholderRules, AStateRewrittenLongerWhileItIsReadStillReadsAsAPlaceholder)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"busy.txt", "some data", 1), S_OK);
    const std::string path = linuxOf(L"busy.txt");
    std::atomic<bool> done{false};
    // Alternates 3000 times between one 600-byte property and none, so the stored state keeps
    // growing and shrinking under the reader.
    std::thread writer([&] {
        const std::vector<standin::ItemProperty> longer{{1, std::string(600, 'x'), "icon.dll,1"}};
        for (int i = 0; i < 3000; ++i)
            standin::setItemProperties(pathOf(L"busy.txt"), i % 2 == 0 ? longer : std::vector<standin::ItemProperty>{});
        done = true;
    });
    int reads = 0;
    int missed = 0;
    // Reads until the writer finishes, and counts any read that reports no placeholder as a miss.
    while (!done.load()) {
        ++reads;
        missed += standin::readPlaceholderStateOfPath(path).placeholder ? 0 : 1;
    }
    writer.join();
    // Guards against a run in which the writer finished before the first read, which would pass
    // without testing anything.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(missed, 0) << "of " << reads << " reads";
}

} // namespace

namespace {

// Opens with no data access and full sharing, so it works while other handles are open. Returns 0
// when the open fails or the record is shorter than USN_RECORD_V2, and callers treat 0 as "no
// USN".
USN usnOfPath(const std::wstring& path)
{
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    // Room for the fixed record plus 512 bytes for the file name that follows it; the 8-byte
    // alignment suits the 64-bit fields read through the cast.
    alignas(8) unsigned char record[sizeof(USN_RECORD_V2) + 512];
    DWORD returned = 0;
    const BOOL read = DeviceIoControl(handle, FSCTL_READ_FILE_USN_DATA, nullptr, 0, record, sizeof record, &returned,
                                      nullptr);
    CloseHandle(handle);
    return read && returned >= sizeof(USN_RECORD_V2) ? reinterpret_cast<const USN_RECORD_V2*>(record)->Usn : 0;
}

} // namespace

// A provider reads a file's USN, sends the file, and marks it in sync giving that USN: a write
// in between must leave the file out of sync rather than mark bytes the service never got.
TEST_F(PlaceholderRules, CallsGivenAUsnMarkOnlyWhileTheFileStillHasIt)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    const BYTE identity[8] = {7};
    // The three calls that accept a USN: setting the in-sync state, an update that marks in sync,
    // and converting a plain file.
    const struct {
        const wchar_t* name;
        bool placeholder;
        std::function<HRESULT(HANDLE, USN*)> mark;
    } cases[] = {
        {L"set.txt", true,
         [](HANDLE handle, USN* usn) { return CfSetInSyncState(handle, CF_IN_SYNC_STATE_IN_SYNC, CF_SET_IN_SYNC_FLAG_NONE, usn); }},
        {L"update.txt", true,
         [&](HANDLE handle, USN* usn) {
             return CfUpdatePlaceholder(handle, nullptr, identity, sizeof identity, nullptr, 0, CF_UPDATE_FLAG_MARK_IN_SYNC,
                                        usn, nullptr);
         }},
        {L"convert.txt", false,
         [&](HANDLE handle, USN* usn) {
             return CfConvertToPlaceholder(handle, identity, sizeof identity, CF_CONVERT_FLAG_MARK_IN_SYNC, usn, nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(standin::utf16ToUtf8(c.name));
        if (c.placeholder) {
            // Placeholders are created and hydrated, while the convert case starts as a plain file
            // written through Linux.
            ASSERT_EQ(createFile(rootPath(), c.name, pattern(5000), 3), S_OK);
            ASSERT_EQ(hydrate(pathOf(c.name)), S_OK);
        } else {
            std::ofstream(linuxOf(c.name)) << pattern(5000);
        }
        // The USN the provider is taken to have read before sending the file.
        const USN sent = usnOfPath(pathOf(c.name));
        ASSERT_NE(sent, 0);
        // The stand-in's own state (a pin, the placeholder's record) is no change of the file.
        if (c.placeholder) {
            HANDLE handle = open(pathOf(c.name));
            ASSERT_EQ(CfSetPinState(handle, CF_PIN_STATE_PINNED, CF_SET_PIN_FLAG_NONE, nullptr), S_OK);
            CloseHandle(handle);
            EXPECT_EQ(usnOfPath(pathOf(c.name)), sent);
        }
        // The user's append must move the USN on.
        std::ofstream(linuxOf(c.name), std::ios::app) << "the user's line";
        const USN now = usnOfPath(pathOf(c.name));
        EXPECT_NE(now, sent);

        // The stale USN must fail with NOT_IN_SYNC and change nothing: the file stays out of sync,
        // and the convert case stays a plain file.
        USN stale = sent;
        HANDLE handle = open(pathOf(c.name));
        EXPECT_EQ(c.mark(handle, &stale), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_IN_SYNC));
        CloseHandle(handle);
        EXPECT_FALSE(inSync(c.name));
        EXPECT_EQ(standin::dumpItem(pathOf(c.name))["isPlaceholder"].get<bool>(), c.placeholder);

        // With the file's current USN the call succeeds, and the value written back must equal the
        // file's USN afterwards.
        USN current = now;
        handle = open(pathOf(c.name));
        EXPECT_EQ(c.mark(handle, &current), S_OK);
        CloseHandle(handle);
        EXPECT_TRUE(inSync(c.name));
        EXPECT_EQ(current, usnOfPath(pathOf(c.name)));
    }
    // A rename is a change of the file too.
    const USN before = usnOfPath(pathOf(L"set.txt"));
    ASSERT_TRUE(MoveFileExW(pathOf(L"set.txt").c_str(), pathOf(L"renamed.txt").c_str(), 0));
    EXPECT_NE(usnOfPath(pathOf(L"renamed.txt")), before);
}
