// Registration, connection, placeholders, hydration, dehydration, pins and in-sync state.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include "platform/cloudfiles/KeptThreads.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"

using namespace cftest;

namespace {

class CloudLifecycle : public CloudTest {};

TEST_F(CloudLifecycle, RegistrationConnectionAndTheirErrors)
{
    EXPECT_EQ(registerRoot(L"C:\\missing"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(registerRoot(rootPath()), S_OK);
    EXPECT_EQ(registerRoot(rootPath()), S_OK);  // the update flag replaces
    EXPECT_EQ(registerRoot(rootPath(), CF_REGISTER_FLAG_NONE), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(standin::dumpMachine()["syncRoots"].size(), 1u);

    EXPECT_EQ(connect(), S_OK);
    CF_CONNECTION_KEY second{};
    int context = 0;
    // A second connect to a root that is already connected is refused, even with different flags.
    EXPECT_EQ(CfConnectSyncRoot(rootPath().c_str(), kCallbacks, &context, CF_CONNECT_FLAG_NONE, &second),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_ALREADY_CONNECTED));
    CF_SYNC_PROVIDER_STATUS status{};
    EXPECT_EQ(CfQuerySyncProviderStatus(key_, &status), S_OK);
    EXPECT_EQ(status, CF_PROVIDER_STATUS_IDLE);
    // 12345 is a key that no connect returned, so both the status query and the disconnect reject
    // it.
    CF_CONNECTION_KEY unknown{12345};
    EXPECT_EQ(CfQuerySyncProviderStatus(unknown, &status), E_INVALIDARG);
    EXPECT_EQ(CfDisconnectSyncRoot(unknown), E_INVALIDARG);

    CF_SYNC_ROOT_BASIC_INFO basic{};
    std::filesystem::create_directories(rootLinux() + "/deep/er");
    // A folder two levels below the root still resolves to the root's information, while C:\Users,
    // above it, is under no root.
    EXPECT_EQ(CfGetSyncRootInfoByPath(L"C:\\Users\\u\\Sync\\deep\\er", CF_SYNC_ROOT_INFO_BASIC, &basic, 8, nullptr), S_OK);
    EXPECT_NE(basic.SyncRootFileId.QuadPart, 0);
    EXPECT_EQ(CfGetSyncRootInfoByPath(L"C:\\Users", CF_SYNC_ROOT_INFO_BASIC, &basic, 8, nullptr),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT));

    // Disconnecting before unregistering, with connected_ cleared, keeps TearDown from
    // disconnecting the key again.
    EXPECT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    connected_ = false;
    EXPECT_EQ(CfUnregisterSyncRoot(rootPath().c_str()), S_OK);
    // Once unregistered, the path is under no root, so a second unregister reports that error.
    EXPECT_EQ(CfUnregisterSyncRoot(rootPath().c_str()), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT));
}

TEST_F(CloudLifecycle, PlaceholdersAreCreatedDehydratedAndInSync)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"a.txt", pattern(10000), 42), S_OK);
    ASSERT_EQ(createFolder(rootPath(), L"dir", 43, true), S_OK);
    EXPECT_EQ(createFile(rootPath(), L"a.txt", "x", 42), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));

    const std::wstring file = rootPath() + L"\\a.txt";
    const DWORD attributes = GetFileAttributesW(file.c_str());
    // A new placeholder is sparse and recalls on access, yet stat shows its full 10000-byte size
    // while no data is held.
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_SPARSE_FILE);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    struct stat st {};
    ASSERT_EQ(::stat((rootLinux() + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 10000);
    EXPECT_FALSE(standin::dumpItem(rootPath() + L"\\a.txt")["holdsData"].get<bool>());
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
    // The FILETIME is split into two 32-bit halves; joined, they must equal the LastWriteTime that
    // createFile passed.
    EXPECT_EQ((static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime,
              133000000000000000ULL);

    std::vector<BYTE> buffer;
    for (const std::wstring& path : {file, rootPath() + L"\\dir"}) {
        auto* placeholder = info(path, buffer);
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->InSyncState, CF_IN_SYNC_STATE_IN_SYNC);
        EXPECT_EQ(placeholder->PinState, CF_PIN_STATE_UNSPECIFIED);
        EXPECT_EQ(placeholder->FileIdentityLength, 8u);
    }
    LONGLONG id = 0;
    // The first 8 identity bytes read back as the LONGLONG that createFile was given, 42.
    std::memcpy(&id, info(file, buffer)->FileIdentity, 8);
    EXPECT_EQ(id, 42);
}

// Many entries in one call are made in batches (each batch's files marked by the filter while
// the next is made); the entries still get their names in their order: of three entries of one
// name in different batches, the first is made and the later ones, a folder among them, find
// it there.
TEST_F(CloudLifecycle, ManyEntriesInOneCallAreNamedInTheirOrder)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    constexpr DWORD kEntries = 300;
    // Entries 10, 100 and 200 all use the name same, and only 100 is a folder.
    const std::map<DWORD, bool> sameName{{10, false}, {100, true}, {200, false}}; // index -> a folder
    std::vector<std::wstring> names(kEntries);
    std::vector<LONGLONG> ids(kEntries);
    std::vector<CF_PLACEHOLDER_CREATE_INFO> entries(kEntries);
    for (DWORD i = 0; i < kEntries; ++i) {
        names[i] = sameName.count(i) != 0 ? L"same" : L"f" + std::to_wstring(i);
        ids[i] = 1000 + i;
        entries[i].RelativeFileName = names[i].c_str();
        entries[i].FsMetadata.FileSize.QuadPart = 100 + i;
        const bool folder = sameName.count(i) != 0 && sameName.at(i);
        entries[i].FsMetadata.BasicInfo.FileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        entries[i].FileIdentity = &ids[i];
        entries[i].FileIdentityLength = sizeof(LONGLONG);
        entries[i].Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
    }
    DWORD processed = 0;
    // One failing entry makes the whole call return ERROR_ALREADY_EXISTS, yet all 300 entries are
    // still processed.
    EXPECT_EQ(CfCreatePlaceholders(rootPath().c_str(), entries.data(), kEntries, CF_CREATE_FLAG_NONE, &processed),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(processed, kEntries);
    std::vector<BYTE> buffer;
    for (DWORD i = 0; i < kEntries; ++i) {
        // later marks entries 100 and 200. They get the error, and their path would show entry
        // 10's file, so they are skipped.
        const bool later = sameName.count(i) != 0 && i != 10;
        EXPECT_EQ(entries[i].Result, later ? HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) : S_OK) << i;
        if (later)
            continue;
        const std::wstring path = rootPath() + L"\\" + names[i];
        const DWORD attributes = GetFileAttributesW(path.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << i;
        // Even the path named same is a file, entry 10's, and not entry 100's folder.
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY) << i;
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) << i;
        auto* placeholder = info(path, buffer);
        ASSERT_NE(placeholder, nullptr) << i;
        LONGLONG id = 0;
        std::memcpy(&id, placeholder->FileIdentity, sizeof(id));
        EXPECT_EQ(id, ids[i]);
    }
}

TEST_F(CloudLifecycle, BadNamesAndPathsOutsideEveryRootAreRefused)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    // Separators, the dot names, an empty name and a colon are each refused as names.
    for (const wchar_t* name : {L"a\\b", L"a/b", L".", L"..", L"", L"a:b"})
        EXPECT_EQ(createFile(rootPath(), name, "x", 1), HRESULT_FROM_WIN32(ERROR_INVALID_NAME)) << standin::utf16ToUtf8(name);
    std::filesystem::create_directories(machine.driveC() + "/Elsewhere");
    EXPECT_EQ(createFile(L"C:\\Elsewhere", L"a.txt", "x", 1), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT));
    qmtest::TestMachine::writeFile(machine.driveC() + "/Elsewhere/plain.txt", "x");
    EXPECT_EQ(setPin(L"C:\\Elsewhere\\plain.txt", CF_PIN_STATE_PINNED), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT));
    // A 129-byte identity is one byte past the size a placeholder may carry, and is refused in the
    // entry's Result.
    std::vector<BYTE> identity(129, 1);
    CF_PLACEHOLDER_CREATE_INFO entry{};
    entry.RelativeFileName = L"big";
    entry.FileIdentity = identity.data();
    entry.FileIdentityLength = 129;
    CfCreatePlaceholders(rootPath().c_str(), &entry, 1, CF_CREATE_FLAG_NONE, nullptr);
    EXPECT_EQ(entry.Result, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_METADATA_TOO_LARGE));
}

TEST_F(CloudLifecycle, HydrationRunsOnProviderThreadsInWholeBlocksWithProgress)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    const std::string content = pattern(3 * 4096 + 100);
    ASSERT_EQ(createFile(rootPath(), L"a.txt", content, 7), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"b.txt", pattern(5000), 8), S_OK);

    // b.txt hydrates on another thread at the same time, so two fetch callbacks may overlap.
    auto other = std::async(std::launch::async, [&] { return hydrate(rootPath() + L"\\b.txt"); });
    EXPECT_EQ(hydrate(rootPath() + L"\\a.txt"), S_OK);
    EXPECT_EQ(other.get(), S_OK);
    EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/a.txt"), content);
    const DWORD attributes = GetFileAttributesW((rootPath() + L"\\a.txt").c_str());
    // Once hydrated, the file is neither sparse nor recall-on-access.
    EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS));
    std::vector<BYTE> buffer;
    EXPECT_EQ(info(rootPath() + L"\\a.txt", buffer)->InSyncState, CF_IN_SYNC_STATE_IN_SYNC);

    auto& provider = Provider::instance();
    std::lock_guard<std::mutex> lock(provider.mutex);
    // Callbacks run on provider threads and never on the thread that asked for hydration.
    for (const auto& id : provider.callbackThreads)
        EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(provider.progress.size(), 4u);  // three blocks of a.txt, one of b.txt
    // Every transfer succeeds, including the short rests of 100 bytes for a.txt and 904 bytes for
    // b.txt.
    for (HRESULT result : provider.executeResults)
        EXPECT_EQ(result, S_OK);
}

TEST_F(CloudLifecycle, ACallbackAfterAnotherRunsOnTheThreadThatFinishedLast)
{
    // What a provider keeps per thread (a network client with its open connection) serves its
    // next callback.
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    auto& provider = Provider::instance();
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) {
        ASSERT_EQ(createFile(rootPath(), name, pattern(5000), 9), S_OK);
        ASSERT_EQ(hydrate(rootPath() + L"\\" + name), S_OK);
        // Waiting until no kept thread is busy leaves the thread that finished the last callback
        // free to take the next, so all three fetches must land on one thread.
        ASSERT_TRUE(provider.waitFor([] { return standin::keptThreadsBusy() == 0; }));
    }
    std::lock_guard<std::mutex> lock(provider.mutex);
    ASSERT_EQ(provider.callbackThreads.size(), 3u);
    EXPECT_EQ(provider.callbackThreads[1], provider.callbackThreads[0]);
    EXPECT_EQ(provider.callbackThreads[2], provider.callbackThreads[0]);
}

TEST_F(CloudLifecycle, DehydrationKeepsSizeAndTimesAndFollowsThePinRules)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    const std::wstring file = rootPath() + L"\\a.txt";
    ASSERT_EQ(createFile(rootPath(), L"a.txt", pattern(9000), 7), S_OK);
    ASSERT_EQ(hydrate(file), S_OK);

    ASSERT_EQ(setPin(file, CF_PIN_STATE_PINNED), S_OK);
    // A pinned file refuses dehydration; setting it to unpinned allows dehydration again.
    EXPECT_EQ(dehydrate(file), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_PINNED));
    ASSERT_EQ(setPin(file, CF_PIN_STATE_UNPINNED), S_OK);

    HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // A handle this process still holds makes the file in use; after it is closed, dehydration
    // goes through.
    EXPECT_EQ(dehydrate(file), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_IN_USE));
    CloseHandle(reader);

    EXPECT_EQ(dehydrate(file), S_OK);
    struct stat st {};
    ASSERT_EQ(::stat((rootLinux() + "/a.txt").c_str(), &st), 0);
    // Dehydration keeps the 9000-byte size and the last write time while dropping the data, and
    // the file stays in sync and unpinned.
    EXPECT_EQ(st.st_size, 9000);
    EXPECT_FALSE(standin::dumpItem(rootPath() + L"\\a.txt")["holdsData"].get<bool>());
    const auto dump = standin::dumpItem(file);
    EXPECT_TRUE(dump["dehydrated"].get<bool>());
    EXPECT_TRUE(dump["inSync"].get<bool>());
    EXPECT_EQ(dump["pin"], CF_PIN_STATE_UNPINNED);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ((static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime,
              133000000000000000ULL);

    // A plain file in the root keeps a pin state without becoming a placeholder.
    std::vector<BYTE> buffer;
    qmtest::TestMachine::writeFile(rootLinux() + "/plain.txt", "x");
    EXPECT_EQ(setPin(rootPath() + L"\\plain.txt", CF_PIN_STATE_EXCLUDED), S_OK);
    HRESULT result = S_OK;
    // Setting the pin on plain.txt succeeded, yet it has no placeholder information and cannot be
    // dehydrated.
    EXPECT_EQ(info(rootPath() + L"\\plain.txt", buffer, &result), nullptr);
    EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE));
    EXPECT_EQ(dehydrate(rootPath() + L"\\plain.txt"), HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE));
}

// Another program that holds the file open (a descriptor, or a mapping whose descriptor it
// closed) opened it before the filter could hold its reads: dehydrating would leave it the
// holes. The file is in use, as on Windows, and keeps its data.
TEST_F(CloudLifecycle, AnotherProgramsOpenFileIsInUseForDehydration)
{
    struct Holder {
        const char* name;
        const char* script; // $1: the file, $2: a file to make once it holds the file
    };
    // Each script opens $1, creates $2 to signal that it holds the file, and then sleeps. The
    // mapping case closes its descriptor first, so only the mapping keeps the file.
    const Holder holders[] = {
        {"descriptor", "exec 3<\"$1\"; : > \"$2\"; exec sleep 60"},
        {"mapping", "exec python3 -c \"import mmap,sys,time; f=open(sys.argv[1],'rb'); "
                    "m=mmap.mmap(f.fileno(),0,access=mmap.ACCESS_READ); f.close(); open(sys.argv[2],'w').close(); "
                    "time.sleep(60)\" \"$1\" \"$2\""},
    };
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    const std::string content = pattern(5u << 20);
    ASSERT_EQ(createFile(rootPath(), L"held.bin", content, 7), S_OK);
    const std::wstring file = rootPath() + L"\\held.bin";
    const std::string linuxFile = rootLinux() + "/held.bin";
    ASSERT_EQ(hydrate(file), S_OK);
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.name);
        // The ready file sits one level above the root and is removed before each holder starts,
        // so a leftover file cannot signal early.
        const std::string ready = rootLinux() + "/../holder-ready";
        ::unlink(ready.c_str());
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", holder.script, "sh", linuxFile.c_str(), ready.c_str(), nullptr);
            ::_exit(127);
        }
        struct stat st {};
        // Polls every 10 ms for up to 2000 rounds, about 20 s, for the holder's signal.
        for (int waited = 0; waited < 2000 && ::stat(ready.c_str(), &st) != 0; ++waited)
            ::usleep(10000);
        ASSERT_EQ(::stat(ready.c_str(), &st), 0);
        EXPECT_EQ(dehydrate(file), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_IN_USE));
        EXPECT_EQ(qmtest::TestMachine::readFile(linuxFile), content);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Killing and reaping each holder releases the file, so this last dehydration succeeds.
    EXPECT_EQ(dehydrate(file), S_OK);
}

// A copy made with the files' attributes (cp -a) carries their stored states; the copies are
// new items of their own, not placeholders of the originals' identities, while the originals
// keep theirs.
TEST_F(CloudLifecycle, ACopiedStateIsNoStateOfTheCopy)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(createFolder(rootPath(), L"dir", 41, false), S_OK);
    ASSERT_EQ(createFile(rootPath() + L"\\dir", L"a.txt", pattern(3000), 42), S_OK);
    ASSERT_EQ(hydrate(rootPath() + L"\\dir\\a.txt"), S_OK);
    // cp -a keeps extended attributes, so the copies start out with the originals' stored records.
    ASSERT_EQ(std::system(("cp -a '" + rootLinux() + "/dir' '" + rootLinux() + "/copy'").c_str()), 0);

    for (const wchar_t* copy : {L"\\copy", L"\\copy\\a.txt"}) {
        SCOPED_TRACE(standin::utf16ToUtf8(copy));
        std::vector<BYTE> buffer;
        HRESULT result = S_OK;
        // Neither the copied folder nor the copied file counts as a placeholder.
        EXPECT_EQ(info(rootPath() + copy, buffer, &result), nullptr);
        EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE));
    }
    const struct {
        const wchar_t* path;
        LONGLONG id;
    } originals[] = {{L"\\dir", 41}, {L"\\dir\\a.txt", 42}};
    // The originals still report identities 41 and 42.
    for (const auto& original : originals) {
        std::vector<BYTE> buffer;
        const auto* found = info(rootPath() + original.path, buffer);
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(found->FileIdentityLength, sizeof(LONGLONG));
        LONGLONG id = 0;
        std::memcpy(&id, found->FileIdentity, sizeof id);
        EXPECT_EQ(id, original.id);
    }
}

TEST_F(CloudLifecycle, EngineRenameKeepsInSyncWhileOtherChangesClearIt)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    for (const wchar_t* name : {L"mine.txt", L"written.txt", L"renamed.txt", L"loose.txt"})
        ASSERT_EQ(createFile(rootPath(), name, "", 9), S_OK);
    std::vector<BYTE> buffer;

    // A rename by this process while nothing is connected is not the provider's.
    ASSERT_TRUE(MoveFileExW((rootPath() + L"\\loose.txt").c_str(), (rootPath() + L"\\loose2.txt").c_str(), 0));
    EXPECT_EQ(info(rootPath() + L"\\loose2.txt", buffer)->InSyncState, CF_IN_SYNC_STATE_NOT_IN_SYNC);

    // The connected engine's own rename keeps the item in sync.
    ASSERT_EQ(connect(), S_OK);
    ASSERT_TRUE(MoveFileExW((rootPath() + L"\\mine.txt").c_str(), (rootPath() + L"\\mine2.txt").c_str(), 0));
    EXPECT_EQ(info(rootPath() + L"\\mine2.txt", buffer)->InSyncState, CF_IN_SYNC_STATE_IN_SYNC);

    // Another process writes one file and renames the other.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qmtest::TestMachine::writeFile(rootLinux() + "/written.txt", "changed");
        const bool moved = ::rename((rootLinux() + "/renamed.txt").c_str(), (rootLinux() + "/moved.txt").c_str()) == 0;
        _exit(moved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(standin::keepInSyncAfterOwnMove(rootLinux() + "/written.txt", rootPath() + L"\\written.txt"));
    for (const wchar_t* name : {L"\\written.txt", L"\\moved.txt"}) {
        auto* placeholder = info(rootPath() + name, buffer);
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->InSyncState, CF_IN_SYNC_STATE_NOT_IN_SYNC);
        LONGLONG id = 0;
        std::memcpy(&id, placeholder->FileIdentity, 8);
        EXPECT_EQ(id, 9);  // the identity follows the item
    }
    // A file that is not in sync cannot be dehydrated.
    EXPECT_EQ(dehydrate(rootPath() + L"\\written.txt"), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_IN_SYNC));

    // The engine's own rename after another program's move does not make the moved item in sync.
    ASSERT_TRUE(MoveFileExW((rootPath() + L"\\moved.txt").c_str(), (rootPath() + L"\\moved again.txt").c_str(), 0));
    EXPECT_EQ(info(rootPath() + L"\\moved again.txt", buffer)->InSyncState, CF_IN_SYNC_STATE_NOT_IN_SYNC);
}

// A mark made through a handle opened before another program moved the item holds for the place
// the handle named: the move stays that program's, and the item is not in sync where it stands.
TEST_F(CloudLifecycle, AMarkThroughAHandleOpenedBeforeAnotherProgramsMoveLeavesTheMovedItemNotInSync)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    using Mark = std::function<HRESULT(HANDLE)>;
    const LONGLONG id = 7;
    // Three ways of marking an item in sync through a handle, each tried against every kind of
    // move.
    const std::vector<std::pair<const char*, Mark>> marks = {
        {"set in sync", [](HANDLE h) { return CfSetInSyncState(h, CF_IN_SYNC_STATE_IN_SYNC, CF_SET_IN_SYNC_FLAG_NONE, nullptr); }},
        {"update", [](HANDLE h) { return CfUpdatePlaceholder(h, nullptr, nullptr, 0, nullptr, 0, CF_UPDATE_FLAG_MARK_IN_SYNC, nullptr, nullptr); }},
        {"convert", [&id](HANDLE h) { return CfConvertToPlaceholder(h, &id, sizeof id, CF_CONVERT_FLAG_MARK_IN_SYNC, nullptr, nullptr); }},
    };
    // What another program moves between the open and the mark: nothing, the item itself, or the
    // folder above it (which leaves the item where it is in its folder).
    enum class Moved { Nothing, Item, FolderAbove };
    int n = 0;
    for (const auto& [name, mark] : marks) {
        for (const Moved moved : {Moved::Nothing, Moved::Item, Moved::FolderAbove}) {
            SCOPED_TRACE(std::string(name) + ", moved " + std::to_string(static_cast<int>(moved)));
            const std::wstring folder = L"folder " + std::to_wstring(++n);
            ASSERT_TRUE(std::filesystem::create_directory(rootLinux() + "/" + standin::utf16ToUtf8(folder)));
            const std::wstring file = L"mark.txt";
            ASSERT_EQ(createFile(rootPath() + L"\\" + folder, file, "bytes", id), S_OK);
            HANDLE handle = INVALID_HANDLE_VALUE;
            ASSERT_EQ(CfOpenFileWithOplock((rootPath() + L"\\" + folder + L"\\" + file).c_str(), CF_OPEN_FILE_FLAG_NONE,
                                           &handle),
                      S_OK);
            const std::wstring movedFolder = moved == Moved::FolderAbove ? L"moved " + folder : folder;
            // Example: for Item in folder 2, the rename goes from folder 2/mark.txt to folder
            // 2/moved mark.txt, and at becomes folder 2\moved mark.txt. For FolderAbove in folder
            // 3, the folder becomes moved folder 3 and the file keeps its name.
            const std::wstring at = movedFolder + L"\\" + (moved == Moved::Item ? L"moved " + file : file);
            // Another program's rename (not through the stand-in's own moves).
            const std::string from = rootLinux() + "/" + standin::utf16ToUtf8(folder) + (moved == Moved::Item ? "/mark.txt" : "");
            const std::string to = rootLinux() + "/" + standin::utf16ToUtf8(moved == Moved::Item ? folder + L"/moved mark.txt" : movedFolder);
            if (moved != Moved::Nothing) {
                ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0);
            }
            EXPECT_EQ(mark(handle), S_OK);
            CfCloseHandle(handle);
            std::vector<BYTE> buffer;
            const auto* placeholder = info(rootPath() + L"\\" + at, buffer);
            ASSERT_NE(placeholder, nullptr);
            // Only a moved item loses the mark; a moved folder above leaves the item in sync where
            // it now stands.
            EXPECT_EQ(placeholder->InSyncState,
                      moved == Moved::Item ? CF_IN_SYNC_STATE_NOT_IN_SYNC : CF_IN_SYNC_STATE_IN_SYNC);
        }
    }
}

TEST_F(CloudLifecycle, FolderListingAsksTheProviderOnce)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(createFolder(rootPath(), L"dir", 5, true), S_OK);
    ASSERT_EQ(createFolder(rootPath(), L"full", 6, false), S_OK);
    const auto list = [](const std::wstring& path) {
        return standin::runControlCommand({{"command", "enum"}, {"path", standin::utf16ToUtf8(path)}})["result"].get<std::uint32_t>();
    };
    // The on-demand folder dir is listed twice but reaches the provider once, and full, created
    // with population disabled, never reaches it.
    EXPECT_EQ(list(rootPath() + L"\\dir"), 0u);
    EXPECT_EQ(list(rootPath() + L"\\dir"), 0u);
    EXPECT_EQ(list(rootPath() + L"\\full"), 0u);
    {
        auto& provider = Provider::instance();
        std::lock_guard<std::mutex> lock(provider.mutex);
        EXPECT_EQ(provider.listed, std::vector<std::wstring>{L"\\Users\\u\\Sync\\dir"});
    }
    std::vector<BYTE> buffer;
    // The provider's answer left child.txt in sync and made sub a real folder.
    auto* child = info(rootPath() + L"\\dir\\child.txt", buffer);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->InSyncState, CF_IN_SYNC_STATE_IN_SYNC);
    EXPECT_TRUE(std::filesystem::is_directory(rootLinux() + "/dir/sub"));
    EXPECT_TRUE(standin::dumpItem(rootPath() + L"\\dir")["populated"].get<bool>());
}

TEST_F(CloudLifecycle, BadTransfersGetErrorsAndNoPartialFileCountsAsHydrated)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"a.txt", pattern(10000), 3), S_OK);
    Provider::instance().answer = Answer::WaitForCancel;
    auto hydration = std::async(std::launch::async, [&] { return hydrate(rootPath() + L"\\a.txt"); });
    ASSERT_TRUE(Provider::instance().waitFor([] { return Provider::instance().firstChunkSent; }));

    // The control command lists the pending requests; the first request's key lets this thread
    // send transfers into the hydration that is still in progress.
    const auto requests = standin::runControlCommand({{"command", "requests"}})["requests"];
    ASSERT_FALSE(requests.empty());
    CF_OPERATION_INFO op{};
    op.StructSize = sizeof(op);
    op.Type = CF_OPERATION_TYPE_TRANSFER_DATA;
    op.ConnectionKey = key_;
    op.TransferKey.QuadPart = requests[0]["key"].get<LONGLONG>();
    std::string block(8192, 'z');
    // The file is 10000 bytes, so blocks start at 0, 4096 and 8192, and only the one at 8192 may
    // be short. Offset 12288 lies past the end.
    struct Case {
        LONGLONG offset;
        LONGLONG length;
        HRESULT expected;
    } cases[] = {
        {100, 4096, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST)},   // misaligned start
        {4096, 100, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST)},   // short block not at the end
        {12288, 4096, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST)}, // starts past the end
        {-4096, 4096, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        CF_OPERATION_PARAMETERS params{};
        params.TransferData.Buffer = block.data();
        params.TransferData.Offset.QuadPart = c.offset;
        params.TransferData.Length.QuadPart = c.length;
        EXPECT_EQ(CfExecute(&op, &params), c.expected) << c.offset << "+" << c.length;
    }
    CF_OPERATION_INFO unknown = op;
    // 999 is a transfer key that no request has, so both the execute and the progress report
    // reject it.
    unknown.TransferKey.QuadPart = 999;
    CF_OPERATION_PARAMETERS params{};
    EXPECT_EQ(CfExecute(&unknown, &params), E_INVALIDARG);
    EXPECT_EQ(CfReportProviderProgress(key_, unknown.TransferKey, large(10), large(5)), E_INVALIDARG);

    EXPECT_EQ(standin::runControlCommand({{"command", "cancel"}, {"path", standin::utf16ToUtf8(rootPath() + L"\\a.txt")}})["result"], 0u);
    EXPECT_EQ(hydration.get(), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_CANCELED));
    // After the cancel, WaitForCancel's late whole-file send is refused, so the last recorded
    // result is the invalid-request error.
    ASSERT_TRUE(Provider::instance().waitFor([] { return Provider::instance().executeResults.size() >= 2; }));
    {
        std::lock_guard<std::mutex> lock(Provider::instance().mutex);
        EXPECT_EQ(Provider::instance().executeResults.back(), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST));
    }
    // The block already sent does not count: the file is still dehydrated and holds no data.
    EXPECT_TRUE(standin::dumpItem(rootPath() + L"\\a.txt")["dehydrated"].get<bool>());
    EXPECT_FALSE(standin::dumpItem(rootPath() + L"\\a.txt")["holdsData"].get<bool>());
}

} // namespace
