// Sync roots do not nest, and unregistration (by any process) leaves the root's items as plain
// items or removes what has no data of its own.
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"

using namespace cftest;

namespace {

// Adds helpers for checking root items by Linux-relative path and for unregistering from another
// process.
class RootRules : public CloudTest {
protected:
    // Runs CfUnregisterSyncRoot for the root in a second process and returns its result.
    HRESULT unregisterElsewhere()
    {
        // The pipe carries the child's HRESULT back as raw bytes.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return E_FAIL;
        const pid_t child = fork();
        if (child == 0) {
            const HRESULT result = CfUnregisterSyncRoot(rootPath().c_str());
            (void)!::write(pipeFds[1], &result, sizeof(result));
            _exit(0);
        }
        ::close(pipeFds[1]);
        HRESULT result = E_FAIL;
        // A short read, such as when the child dies before writing, turns into E_FAIL.
        if (::read(pipeFds[0], &result, sizeof(result)) != sizeof(result))
            result = E_FAIL;
        ::close(pipeFds[0]);
        int status = 0;
        // Reaps the child so it does not stay behind as a zombie.
        waitpid(child, &status, 0);
        return result;
    }

    // An empty relative path names the root folder itself.
    bool exists(const std::string& relative) const { return std::filesystem::exists(rootLinux() + "/" + relative); }
    bool isPlaceholder(const std::string& relative) const
    {
        return standin::readPlaceholderStateOfPath(rootLinux() + "/" + relative).placeholder;
    }
};

// Sets or clears the immutable flag; false where the file system or the user cannot.
bool setImmutable(const std::string& path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first so that only the immutable bit changes; failure on either ioctl
    // makes the result false.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

TEST_F(RootRules, RootsInsideOrAroundARegisteredRootAreRefused)
{
    // The nested folders and the sibling must exist before the registration attempts.
    std::filesystem::create_directories(rootLinux() + "/inner/deeper");
    std::filesystem::create_directories(machine.driveC() + "/Users/u/SyncOther");
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    const struct {
        const wchar_t* path;
        HRESULT expected;
    } cases[] = {
        {L"C:\\Users\\u\\Sync\\inner", HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST)},
        {L"C:\\Users\\u\\Sync\\inner\\deeper", HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST)},
        {L"C:\\Users\\u", HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST)},
        {L"C:\\", HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST)},
        {L"C:\\Users\\u\\SyncOther", S_OK},  // a sibling whose name starts the same
    };
    for (const auto& c : cases) {
        // Both flags must give the same result; for the sibling the first call registers it and
        // the UPDATE call then also returns S_OK.
        EXPECT_EQ(registerRoot(c.path, CF_REGISTER_FLAG_NONE), c.expected) << standin::utf16ToUtf8(c.path);
        EXPECT_EQ(registerRoot(c.path, CF_REGISTER_FLAG_UPDATE), c.expected) << standin::utf16ToUtf8(c.path);
    }
    // The original root plus SyncOther.
    EXPECT_EQ(standin::dumpMachine()["syncRoots"].size(), 2u);
}

TEST_F(RootRules, UnregistrationWaitsForTheProviderToGoThenRevertsOrDeletes)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    const std::string data = "hydrated data";
    ASSERT_EQ(createFile(rootPath(), L"hydrated.txt", data, 1), S_OK);
    ASSERT_EQ(hydrate(rootPath() + L"\\hydrated.txt"), S_OK);
    ASSERT_EQ(setPin(rootPath() + L"\\hydrated.txt", CF_PIN_STATE_PINNED), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"dehydrated.txt", "cloud only", 2), S_OK);
    ASSERT_EQ(createFolder(rootPath(), L"full", 3, false), S_OK);
    ASSERT_EQ(createFile(rootPath() + L"\\full", L"inner.txt", "inner", 4), S_OK);
    ASSERT_EQ(createFolder(rootPath(), L"pending", 5, true), S_OK);
    ASSERT_EQ(createFolder(rootPath(), L"pendingWithMine", 6, true), S_OK);
    qmtest::TestMachine::writeFile(rootLinux() + "/pendingWithMine/mine.txt", "user data");
    qmtest::TestMachine::writeFile(rootLinux() + "/plain.txt", "plain");
    ASSERT_EQ(setPin(rootPath() + L"\\plain.txt", CF_PIN_STATE_UNPINNED), S_OK);
    std::filesystem::create_symlink(machine.driveC(), rootLinux() + "/link");
    ASSERT_EQ(createFile(rootPath(), L"stuck.txt", "cloud only", 7), S_OK);
    // Setting the flag needs the file system's support and enough privilege, so the checks on
    // stuck.txt run only when it succeeded.
    const bool stuck = setImmutable(rootLinux() + "/stuck.txt", true);

    // Connected here: another process may not unregister.
    EXPECT_EQ(unregisterElsewhere(), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST));
    EXPECT_EQ(standin::dumpMachine()["syncRoots"].size(), 1u);
    EXPECT_TRUE(isPlaceholder("hydrated.txt"));
    // Even the connected process itself may not unregister until it disconnects.
    EXPECT_EQ(CfUnregisterSyncRoot(rootPath().c_str()), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST));

    ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    // Keeps the fixture's connected_ in step with the disconnect just made.
    connected_ = false;
    EXPECT_EQ(unregisterElsewhere(), S_OK);
    if (stuck)
        setImmutable(rootLinux() + "/stuck.txt", false);

    EXPECT_TRUE(standin::dumpMachine()["syncRoots"].empty());
    EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/hydrated.txt"), data);
    const DWORD attributes = GetFileAttributesW((rootPath() + L"\\hydrated.txt").c_str());
    EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS | FILE_ATTRIBUTE_SPARSE_FILE));
    EXPECT_FALSE(GetFileAttributesW((rootPath() + L"\\plain.txt").c_str()) & FILE_ATTRIBUTE_UNPINNED);
    // Items with no data of their own are removed: the dehydrated file, the unhydrated file inside
    // full, and the pending folder, which held nothing of the user's.
    for (const char* gone : {"dehydrated.txt", "full/inner.txt", "pending"})
        EXPECT_FALSE(exists(gone)) << gone;
    // pendingWithMine is kept as a plain folder because the user put a file of their own in it.
    for (const char* plain : {"hydrated.txt", "full", "pendingWithMine", "plain.txt", ""}) {
        EXPECT_TRUE(exists(plain)) << plain;
        EXPECT_FALSE(isPlaceholder(plain)) << plain;
    }
    EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/pendingWithMine/mine.txt"), "user data");
    EXPECT_TRUE(std::filesystem::is_symlink(rootLinux() + "/link"));
    // The symlink stays a symlink and its target on C: is untouched, so the walk did not follow
    // it.
    EXPECT_TRUE(std::filesystem::exists(machine.driveC() + "/Users"));
    if (stuck) {
        // Neither deletable nor revertible: skipped, and the walk went on past it.
        EXPECT_TRUE(exists("stuck.txt"));
        EXPECT_TRUE(isPlaceholder("stuck.txt"));
    }
}

} // namespace
