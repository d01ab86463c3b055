/*
 * Tests how the custom state thread applies per-path states, each queued with setState, to items
 * under the test sync root, and how CloudFiles::markNotSupported uses it. Each test queues states,
 * starts the thread and reads the shown properties back through standin::itemProperties until they
 * appear. queueSentinel queues one last path, and once its state shows, every earlier path has
 * been handled, so a missing state can be asserted. The thread is a single shared instance, so
 * TearDown stops it and waits for it before the base fixture's own teardown runs.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/workers/CustomStateThread.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "tests/corvane_cloudfiles/WrapperTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OtherProcessHolder.h"

namespace {

using namespace itemfiles;
using spdlog::level::err;
using wraptest::record;

// The shown value is compared byte for byte with this text, so it must stay exactly as written.
const std::string kNotSupported = "不支持同步到云";

class CustomStateTest : public wraptest::WrapperTest {
protected:
    CustomStateThread* thread = CustomStateThread::getInstance();

    // Stop and wait come first, so the thread is no longer setting states on items when the base
    // teardown runs; StopDropsPendingStates shows that stop also clears whatever is still queued.
    void TearDown() override
    {
        thread->stop();
        thread->waitUntilFinished();
        WrapperTest::TearDown();
    }

    std::string inRoot(const std::string& name) const { return root() + "\\" + name; }

    static std::vector<standin::ItemProperty> properties(const std::string& path)
    {
        return standin::itemProperties(utf8ToWide(path));
    }

    // Waits (bounded) until the item shows a custom state.
    static bool waitForState(const std::string& path)
    {
        // The loop makes 300 tries 10 ms apart, about 3 s in all, and returns as soon as any
        // custom property is shown.
        for (int i = 0; i < 300; ++i) {
            if (!properties(path).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static std::string iconRef(int icon) { return wideToUtf8(getResourceRef(icon)); }

    // A file that sorts after every other name of these tests; once its state shows, the
    // thread has passed every path queued before it.
    std::string queueSentinel()
    {
        const std::string sentinel = inRoot("zzz-sentinel.txt");
        writePlain(sentinel);
        // The icon must be nonzero here, because a state with icon 0 sets nothing and the sentinel
        // would never show.
        thread->setState(sentinel, CustomState{0, "sentinel", 102});
        return sentinel;
    }
};

TEST_F(CustomStateTest, NewestStateOfAPathWinsAndCarriesTheResourceReference)
{
    const std::string file = inRoot("a.txt");
    writePlain(file);
    // Both states are queued before start; only the second one (icon 103) is shown, so a newer
    // state for the same path replaces the pending one.
    thread->setState(file, CustomState{0, "first", 102});
    thread->setState(file, CustomState{0, kNotSupported, 103});
    thread->start(false);

    ASSERT_TRUE(waitForState(file));
    const auto shown = properties(file);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 0);
    EXPECT_EQ(shown[0].value, kNotSupported);
    EXPECT_EQ(shown[0].iconResource, iconRef(103));
    const std::string dir = wideToUtf8(getModuleDirectory());
    EXPECT_EQ(shown[0].iconResource, toBackslashes(dir) + "\\BrevanResource.dll,-103");
}

TEST_F(CustomStateTest, TokenLimitTextIsShownTranslatedAndIconZeroSetsNothing)
{
    const std::string folder = inRoot("folder");
    const std::string silent = inRoot("silent.txt");
    makeFolder(folder);
    writePlain(silent);
    thread->start(false);
    thread->setState(folder, CustomState{0, "tokens number has exceeded the limit", 102});
    thread->setState(silent, CustomState{0, "nothing", 0});
    const std::string sentinel = queueSentinel();

    ASSERT_TRUE(waitForState(sentinel));
    ASSERT_EQ(properties(folder).size(), 1u);
    EXPECT_EQ(properties(folder)[0].value, "账号已在其他设备上登录，同步失败");
    EXPECT_EQ(properties(folder)[0].iconResource, iconRef(102));
    EXPECT_TRUE(properties(silent).empty());
}

TEST_F(CustomStateTest, LongVanishedAndLockedPathsAreDroppedSilently)
{
    std::string longFolder = root();
    // Each step adds 31 characters until the path reaches 200 or more; the file name then takes
    // 259 minus that length, giving a path of 260 characters (ASCII, so 260 wide units).
    while (longFolder.size() < 200)
        longFolder += "\\" + std::string(30, 'l');
    makeFolder(longFolder);
    const std::string longFile = longFolder + "\\" + std::string(259 - longFolder.size(), 'f');
    ASSERT_EQ(utf8ToWide(longFile).size(), 260u);
    writePlain(longFile);
    const std::string shortEnough = longFile.substr(0, longFile.size() - 1);
    writePlain(shortEnough);
    const std::string vanished = inRoot("vanished.txt");
    writePlain(vanished);
    const std::string locked = inRoot("locked.txt");
    writePlain(locked);
    // Opened with share mode 0, so the thread cannot open it; the path is then dropped with no
    // error line.
    qmtest::OtherProcessHolder holder(utf8ToWide(locked), GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_TRUE(holder.opened());

    qmtest::LogCapture log;
    for (const std::string& path : {longFile, shortEnough, vanished, locked})
        thread->setState(path, CustomState{0, kNotSupported, 103});
    // The file is removed after its state is queued but before the thread starts, so the thread
    // finds it gone.
    std::remove(linuxOf(vanished).c_str());
    thread->start(false);
    const std::string sentinel = queueSentinel();

    ASSERT_TRUE(waitForState(sentinel));
    EXPECT_TRUE(properties(longFile).empty());
    EXPECT_EQ(properties(shortEnough).size(), 1u) << "259 units are still allowed";
    EXPECT_TRUE(properties(locked).empty());
    EXPECT_TRUE(log.texts(err).empty());
}

TEST_F(CustomStateTest, FailingSetIsLoggedAndTheThreadGoesOn)
{
    // Outside every sync root the platform refuses the state.
    const std::string outside = "C:\\Elsewhere\\x.txt";
    writePlain(outside);
    qmtest::LogCapture log;
    thread->start(false);
    thread->setState(outside, CustomState{0, kNotSupported, 103});
    const std::string sentinel = queueSentinel();

    ASSERT_TRUE(waitForState(sentinel));
    const auto errors = log.texts(err);
    ASSERT_EQ(errors.size(), 1u);
    // The expected line is "Set custom state Failed. ", then the trimmed system text for the
    // not-under-sync-root HRESULT, then ",file=" and the path.
    EXPECT_EQ(errors[0], "Set custom state Failed. " + trim(lastErrorText(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT)))) +
                             ",file=" + outside);
}

TEST_F(CustomStateTest, StopDropsPendingStates)
{
    const std::string file = inRoot("pending.txt");
    writePlain(file);
    thread->setState(file, CustomState{0, kNotSupported, 103});
    // Stopping before the first start drops the queued state; starting again afterwards still
    // works, as the sentinel shows.
    thread->stop();
    thread->waitUntilFinished();
    thread->start(false);
    const std::string sentinel = queueSentinel();

    ASSERT_TRUE(waitForState(sentinel));
    EXPECT_TRUE(properties(file).empty());
}

TEST_F(CustomStateTest, MarkNotSupportedInItsCases)
{
    const std::string plain = inRoot("plain.txt");
    writePlain(plain);
    const std::string placeholder = inRoot("ph.txt");
    ASSERT_EQ(CloudFiles::createPlaceholder(root(), record("ph.txt", 60), false), S_OK);
    thread->start(false);

    // No provider: nothing at all.
    providerRunning.store(false);
    CloudFiles::markNotSupported(plain, 0, kNotSupported, 103);
    // With the provider marked as not running, the plain file's pin stays unspecified.
    EXPECT_EQ(state(plain)["pin"], CF_PIN_STATE_UNSPECIFIED);
    providerRunning.store(true);
    // A missing path: nothing, no line.
    qmtest::LogCapture log;
    CloudFiles::markNotSupported(inRoot("missing.txt"), 0, kNotSupported, 103);

    // A plain file gets the excluded pin and the state but is not turned into a placeholder; a
    // placeholder also becomes excluded and not in sync.
    CloudFiles::markNotSupported(plain, 0, kNotSupported, 103);
    CloudFiles::markNotSupported(placeholder, 0, "server says no", 102);
    ASSERT_TRUE(waitForState(plain));
    ASSERT_TRUE(waitForState(placeholder));
    EXPECT_EQ(state(plain)["pin"], CF_PIN_STATE_EXCLUDED);
    EXPECT_FALSE(state(plain)["isPlaceholder"]);
    EXPECT_EQ(state(placeholder)["pin"], CF_PIN_STATE_EXCLUDED);
    EXPECT_FALSE(state(placeholder)["inSync"]);
    EXPECT_EQ(properties(placeholder)[0].value, "server says no");
    EXPECT_TRUE(log.texts(err).empty());

    // The next update of the placeholder brings it back in sync and clears its state.
    EXPECT_TRUE(CloudFiles::updatePlaceholder(placeholder, record("ph.txt", 60), false));
    EXPECT_TRUE(properties(placeholder).empty());
    // The update also returns the pin from excluded to inherit.
    EXPECT_EQ(CloudFiles::getPinState(placeholder), CF_PIN_STATE_INHERIT);
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(placeholder));
}

} // namespace
