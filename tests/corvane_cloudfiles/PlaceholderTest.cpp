/*
 * Exercises the CloudFiles wrapper's placeholder calls against the emulated platform. Each test
 * starts with the fixture's sync root already registered, builds items with record(), calls the
 * wrapper, and then checks two things: the wrapper's answer and the platform's own view of the
 * item through state(). LogCapture collects what the wrapper logs at error level, so the tests
 * also fix which failures log and which stay silent. The hydration tests connect first and give
 * the provider the item's bytes before creating it, so the hydrated file can be compared with what
 * the provider was given.
 */
#include <gtest/gtest.h>

#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "platform/shelllog/ShellEventLog.h"
#include "tests/corvane_cloudfiles/WrapperTestSupport.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OtherProcessHolder.h"

namespace {

using namespace itemfiles;
using spdlog::level::err;
using wraptest::record;

class PlaceholderTest : public wraptest::WrapperTest {
protected:
    std::string inRoot(const std::string& name) const { return root() + "\\" + name; }

    // The item-update notifications sent for a path so far.
    static int itemNotifications(const std::string& path)
    {
        int count = 0;
        // Scans every shell event logged so far, not only the current test's. An event with no
        // eventId reads as 0 and never matches SHCNE_UPDATEITEM, so expected counts must include
        // notifications from every earlier call on the same path.
        for (const auto& event : standin::readShellEvents())
            if (event.value("eventId", 0L) == SHCNE_UPDATEITEM && event["item1"] == path)
                ++count;
        return count;
    }
};

TEST_F(PlaceholderTest, PlainFileIsNoPlaceholderForAnyQuery)
{
    const std::string plain = inRoot("plain.txt");
    writePlain(plain);
    qmtest::LogCapture log;

    EXPECT_FALSE(CloudFiles::getPlaceholderInfo(plain));
    EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(plain));
    EXPECT_EQ(CloudFiles::getPinState(plain), CF_PIN_STATE_EXCLUDED);
    // An update of a plain file is refused rather than turning the file into a placeholder.
    EXPECT_FALSE(CloudFiles::updatePlaceholder(plain, record("plain.txt", 5), false));
    EXPECT_TRUE(log.texts(err).empty()) << "neither the query nor the update of a plain file logs";

    // Of all the calls on the plain file, only dehydration logs; its message joins the text and
    // the path with no space between them.
    EXPECT_FALSE(CloudFiles::dehydratePlaceholder(plain));
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"is not placeholder file." + plain});
    // The platform confirms that none of the refused calls made the file a placeholder.
    EXPECT_FALSE(state(plain)["isPlaceholder"]);
}

TEST_F(PlaceholderTest, MissingOrEmptyPathsOpenNothingAndLogNothing)
{
    qmtest::LogCapture log;
    // The empty path and a missing file are checked the same way; the streamed path names the
    // failing case, and the empty case shows as nothing.
    for (const std::string& path : {std::string(), inRoot("missing.txt")}) {
        EXPECT_TRUE(CloudFiles::openPlaceholder(path).empty()) << path;
        EXPECT_FALSE(CloudFiles::getPlaceholderInfo(path)) << path;
        // The streamed text explains why a failed attribute read must give false here rather than
        // true.
        EXPECT_FALSE(CloudFiles::isDehydrated(path)) << "attributes that cannot be read are no dehydration";
    }
    EXPECT_TRUE(log.texts(err).empty());
}

TEST_F(PlaceholderTest, CreatedPlaceholdersCarryTheIdentityAndThePopulationAsked)
{
    struct Case {
        const char* name;
        int type;
        bool onDemand;
        bool populated;  // folders only
    };
    // Type 0 is a file and type 1 is a folder, as record() passes them through. The two folder
    // cases differ only in onDemand, which decides whether the platform sees the folder as
    // populated.
    const Case cases[] = {
        {"file.txt", 0, true, true},
        {"filled", 1, false, true},    // the engine fills the folder itself
        {"ondemand", 1, true, false},  // the platform asks for the content
    };
    for (const Case& c : cases) {
        const std::string path = inRoot(c.name);
        // The identity 0x0102030405 has five significant bytes, so it only comes back whole if all
        // 64 bits are carried.
        ASSERT_EQ(CloudFiles::createPlaceholder(root(), record(c.name, 0x0102030405LL, c.type, 2048), c.onDemand), S_OK)
            << c.name;
        const auto item = state(path);
        EXPECT_TRUE(item["isPlaceholder"]) << c.name;
        // The platform shows the identity as its bytes in hex, lowest first: 0x0102030405 in eight
        // bytes reads 05 04 03 02 01 00 00 00.
        EXPECT_EQ(item["identity"], "0504030201000000") << c.name;
        EXPECT_TRUE(item["inSync"]) << c.name;
        EXPECT_EQ(item["populated"], c.populated) << c.name;
        EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(path)) << c.name;
        // leadingIdentity() reads the same bytes back as the original 64-bit number.
        EXPECT_EQ(CloudFiles::getPlaceholderInfo(path).leadingIdentity(), 0x0102030405LL) << c.name;
    }
    // The size given to record() becomes the file's logical size, but the content is not there
    // yet, so the new file counts as dehydrated.
    EXPECT_EQ(state(inRoot("file.txt"))["size"], 2048);
    EXPECT_TRUE(CloudFiles::isDehydrated(inRoot("file.txt")));
}

TEST_F(PlaceholderTest, SecondCreationReportsAlreadyExistsSilentlyAndStillNotifies)
{
    qmtest::LogCapture log;
    ASSERT_EQ(CloudFiles::createPlaceholder(root(), record("twice.txt", 3), false), S_OK);
    // A repeat with the same name gives ERROR_ALREADY_EXISTS, wrapped as an HRESULT.
    EXPECT_EQ(CloudFiles::createPlaceholder(root(), record("twice.txt", 3), false),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    // The already-exists answer is treated as an expected result, not as an error worth logging.
    EXPECT_TRUE(log.texts(err).empty());
    // The update notification goes to the parent folder, once for each call, and the refused
    // second call counts too, so the total is 2.
    EXPECT_EQ(itemNotifications(root()), 2);

    // A parent folder that does not exist gives a negative HRESULT and exactly one error line.
    EXPECT_LT(CloudFiles::createPlaceholder(root() + "\\nowhere", record("x.txt", 3), false), 0);
    EXPECT_EQ(log.texts(err).size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test: the line must begin with the full path the item
    // would have had, followed by a comma, and the error details after the comma are left
    // unchecked.
    EXPECT_EQ(log.texts(err)[0].rfind("create placeholders failed. file=" + root() + "\\nowhere\\x.txt,", 0), 0u);
}

TEST_F(PlaceholderTest, ManyCreatedInOneCallEachWithItsOwnResult)
{
    ASSERT_EQ(CloudFiles::createPlaceholder(root(), record("taken.txt", 3), false), S_OK);
    qmtest::LogCapture log;
    // One call creates all three entries, and the results come back in input order.
    const std::vector<HRESULT> results =
        CloudFiles::createPlaceholders(root(), {record("a.txt", 4), record("taken.txt", 5), record("b.txt", 6)}, false);
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), S_OK}));
    EXPECT_TRUE(log.texts(err).empty());
    EXPECT_EQ(CloudFiles::getPlaceholderInfo(inRoot("b.txt")).leadingIdentity(), 6);
    // The entry whose name was taken keeps its first identity, 3, not the 5 it was asked for.
    EXPECT_EQ(CloudFiles::getPlaceholderInfo(inRoot("taken.txt")).leadingIdentity(), 3);

    // A folder the call cannot reach fails every entry, each with its line.
    const std::vector<HRESULT> nowhere =
        CloudFiles::createPlaceholders(root() + "\\nowhere", {record("x.txt", 7), record("y.txt", 8)}, false);
    // One result per entry, even though the whole call fails.
    ASSERT_EQ(nowhere.size(), 2u);
    EXPECT_TRUE(FAILED(nowhere[0]) && FAILED(nowhere[1]));
    EXPECT_EQ(log.texts(err).size(), 2u);
    // An empty list asks for nothing and gives an empty result vector.
    EXPECT_TRUE(CloudFiles::createPlaceholders(root(), {}, false).empty());
}

TEST_F(PlaceholderTest, ZeroIdentityIsNeverInSync)
{
    // Identity 0 is created like any other.
    ASSERT_EQ(CloudFiles::createPlaceholder(root(), record("zero.txt", 0), false), S_OK);
    ASSERT_EQ(CloudFiles::createPlaceholder(root(), record("nine.txt", 9), false), S_OK);
    // The platform itself reports the zero-identity file as in sync.
    EXPECT_TRUE(state(inRoot("zero.txt"))["inSync"]) << "the platform has it in sync";
    // The wrapper's check asks for more than the platform's flag: a zero identity makes it false
    // whatever the platform says.
    EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(inRoot("zero.txt")));
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(inRoot("nine.txt")));
}

TEST_F(PlaceholderTest, UpdateKeepsThePinButTurnsExcludedIntoInherit)
{
    // Each pair is a pin set before the update and the pin expected after it. Only EXCLUDED
    // changes, and it becomes INHERIT.
    const std::pair<CF_PIN_STATE, CF_PIN_STATE> pins[] = {
        {CF_PIN_STATE_PINNED, CF_PIN_STATE_PINNED},
        {CF_PIN_STATE_UNPINNED, CF_PIN_STATE_UNPINNED},
        {CF_PIN_STATE_EXCLUDED, CF_PIN_STATE_INHERIT},
        {CF_PIN_STATE_INHERIT, CF_PIN_STATE_INHERIT},
    };
    int n = 0;
    for (const auto& [before, after] : pins) {
        const std::string name = "u" + std::to_string(n++) + ".txt";
        ASSERT_EQ(CloudFiles::createPlaceholder(root(), record(name, 1), false), S_OK);
        ASSERT_TRUE(CloudFiles::setPinState(inRoot(name), before, CF_SET_PIN_FLAG_NONE));
        // The update gives each item identity 77 and size 10 as a file; the pin was set just
        // before.
        EXPECT_TRUE(CloudFiles::updatePlaceholder(inRoot(name), record(name, 77, 0, 10), false)) << name;
        EXPECT_EQ(CloudFiles::getPinState(inRoot(name)), after) << name;
        // 77 is 0x4d, so the identity reads 4d followed by seven zero bytes.
        EXPECT_EQ(state(inRoot(name))["identity"], "4d00000000000000") << name;
        EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(inRoot(name))) << name;
    }
}

TEST_F(PlaceholderTest, ConversionSetsTheExistingPinAgainUnchanged)
{
    const std::string file = inRoot("excluded.txt");
    writePlain(file);
    ASSERT_TRUE(CloudFiles::setPinState(file, CF_PIN_STATE_EXCLUDED, CF_SET_PIN_FLAG_NONE));
    // Unlike an update, the conversion leaves an EXCLUDED pin as it was.
    EXPECT_TRUE(CloudFiles::convertToPlaceholder(file, record("excluded.txt", 12), false));
    EXPECT_EQ(state(file)["pin"], CF_PIN_STATE_EXCLUDED) << "no replacement of EXCLUDED on conversion";
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(file));
    // Identity 12 is 0x0c, lowest byte first.
    EXPECT_EQ(state(file)["identity"], "0c00000000000000");

    struct Case {
        const char* name;
        bool onDemand;
        bool populated;
    };
    // A folder converted with onDemand false becomes populated; with true it is left for the
    // platform to populate.
    for (const Case& c : {Case{"convert-filled", false, true}, Case{"convert-ondemand", true, false}}) {
        makeFolder(inRoot(c.name));
        EXPECT_TRUE(CloudFiles::convertToPlaceholder(inRoot(c.name), record(c.name, 13, 1), c.onDemand)) << c.name;
        EXPECT_EQ(state(inRoot(c.name))["populated"], c.populated) << c.name;
        EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(inRoot(c.name))) << c.name;
    }
}

TEST_F(PlaceholderTest, FolderUpdateSetsPopulationAndClearsCustomStates)
{
    const std::string folder = inRoot("dir");
    // Created on demand, so the folder starts out not populated.
    ASSERT_EQ(CloudFiles::createPlaceholder(root(), record("dir", 20, 1), true), S_OK);
    // The custom state is set directly on the platform, using the same folder as a wide Windows
    // path.
    ASSERT_TRUE(standin::setItemProperties(L"C:\\Users\\u\\Sync\\dir", {{0, "failed", "icon,-102"}}));

    // The update keeps identity 20 and passes false, as a filled creation does. It clears the
    // custom states and marks the folder populated.
    EXPECT_TRUE(CloudFiles::updatePlaceholder(folder, record("dir", 20, 1), false));
    EXPECT_TRUE(state(folder)["properties"].empty());
    EXPECT_TRUE(state(folder)["populated"]);

    // With true, the folder goes back to not populated.
    EXPECT_TRUE(CloudFiles::updatePopulation(folder, 20, true));
    EXPECT_FALSE(state(folder)["populated"]);
    makeFolder(inRoot("plaindir"));
    qmtest::LogCapture log;
    // A plain folder and a missing one both give false, and neither case logs an error.
    EXPECT_FALSE(CloudFiles::updatePopulation(inRoot("plaindir"), 21, true));
    EXPECT_FALSE(CloudFiles::updatePopulation(inRoot("missing"), 21, true));
    EXPECT_TRUE(log.texts(err).empty());
}

TEST_F(PlaceholderTest, HydrationPinsAndDehydrationOfAPinnedFileLeavesItUnpinned)
{
    ASSERT_EQ(connect(), S_OK);
    // 5000 bytes of 'h', the same as the size given in the record below.
    const std::string content(5000, 'h');
    const std::string file = inRoot("data.bin");
    // The provider's content is keyed by the item's path without its drive letter.
    cftest::Provider::instance().note([&] { cftest::Provider::instance().contents[L"\\Users\\u\\Sync\\data.bin"] = content; });
    ASSERT_EQ(CloudFiles::createPlaceholder(root(), record("data.bin", 30, 0, 5000), false), S_OK);

    // Hydration fills the file from the provider's bytes and pins it.
    ASSERT_TRUE(CloudFiles::hydratePlaceholder(file));
    EXPECT_EQ(qmtest::TestMachine::readFile(linuxOf(file)), content);
    EXPECT_EQ(CloudFiles::getPinState(file), CF_PIN_STATE_PINNED);
    EXPECT_FALSE(CloudFiles::isDehydrated(file));

    // Dehydrating the pinned file succeeds and leaves it UNPINNED rather than PINNED.
    EXPECT_TRUE(CloudFiles::dehydratePlaceholder(file));
    EXPECT_EQ(CloudFiles::getPinState(file), CF_PIN_STATE_UNPINNED);
    EXPECT_TRUE(CloudFiles::isDehydrated(file));

    // Pinned again, then changed by another program: the dehydration fails, the pin is gone.
    ASSERT_TRUE(CloudFiles::hydratePlaceholder(file));
    // The file is written directly on Linux, outside the Cloud Files calls, so it changes behind
    // the platform.
    qmtest::TestMachine::writeFile(linuxOf(file), "changed elsewhere");
    qmtest::LogCapture log;
    // The dehydration fails, yet the pin has still been changed to UNPINNED.
    EXPECT_FALSE(CloudFiles::dehydratePlaceholder(file));
    EXPECT_EQ(CloudFiles::getPinState(file), CF_PIN_STATE_UNPINNED);
    ASSERT_EQ(log.texts(err).size(), 1u);
    EXPECT_EQ(log.texts(err)[0].rfind("dehydrate Placeholder failed. " + file + ",", 0), 0u);

    // The sync root is a folder, and the streamed text says a folder is never dehydrated.
    EXPECT_FALSE(CloudFiles::dehydratePlaceholder(root())) << "a folder is never dehydrated";
    EXPECT_FALSE(CloudFiles::hydratePlaceholder(inRoot("missing.bin")));
}

TEST_F(PlaceholderTest, FileHeldByAnotherProgramStaysHydratedAndUnpinned)
{
    ASSERT_EQ(connect(), S_OK);
    const std::string file = inRoot("held.bin");
    cftest::Provider::instance().note([&] { cftest::Provider::instance().contents[L"\\Users\\u\\Sync\\held.bin"] = "held"; });
    ASSERT_EQ(CloudFiles::createPlaceholder(root(), record("held.bin", 31, 0, 4), false), S_OK);
    ASSERT_TRUE(CloudFiles::hydratePlaceholder(file));
    // Share mode 0 denies every other open of the file for as long as holder lives.
    qmtest::OtherProcessHolder holder(utf8ToWide(file), GENERIC_READ, 0);
    ASSERT_TRUE(holder.opened());

    qmtest::LogCapture log;
    // The dehydration fails, but the pin still becomes UNPINNED.
    EXPECT_FALSE(CloudFiles::dehydratePlaceholder(file));
    EXPECT_EQ(CloudFiles::getPinState(file), CF_PIN_STATE_UNPINNED);
    // The content stays on disk.
    EXPECT_FALSE(CloudFiles::isDehydrated(file));
    ASSERT_EQ(log.texts(err).size(), 1u);
    EXPECT_EQ(log.texts(err)[0].rfind("dehydrate Placeholder failed. " + file + ",", 0), 0u);
}

TEST_F(PlaceholderTest, RevertLeavesAPlainItem)
{
    ASSERT_EQ(CloudFiles::createPlaceholder(root(), record("r.txt", 40), false), S_OK);
    // The file is only checked to be a placeholder; it is not reverted.
    ASSERT_TRUE(CloudFiles::getPlaceholderInfo(inRoot("r.txt")));
    // A dehydrated file cannot be reverted; a folder can.
    ASSERT_EQ(CloudFiles::createPlaceholder(root(), record("rdir", 41, 1), false), S_OK);
    // The folder reverts with S_OK and is afterwards no longer a placeholder.
    EXPECT_EQ(CloudFiles::revertPlaceholder(inRoot("rdir")), S_OK);
    EXPECT_FALSE(CloudFiles::getPlaceholderInfo(inRoot("rdir")));
}

TEST_F(PlaceholderTest, LongPathsAreOpenedThroughTheirLongForm)
{
    std::string folder = root();
    while (folder.size() <= 280)
        folder += "\\" + std::string(40, 'd');
    makeFolder(folder);
    const std::string file = folder + "\\long.txt";
    // Adding \long.txt gives 311 characters, well over the 260 of MAX_PATH.
    ASSERT_GT(file.size(), 260u);

    // Creation, the in-sync query, update and conversion must all work on the long path.
    ASSERT_EQ(CloudFiles::createPlaceholder(folder, record("long.txt", 50), false), S_OK);
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(file));
    EXPECT_TRUE(CloudFiles::updatePlaceholder(file, record("long.txt", 51), false));
    EXPECT_EQ(CloudFiles::getPlaceholderInfo(file).leadingIdentity(), 51);
    writePlain(folder + "\\plain.txt");
    EXPECT_TRUE(CloudFiles::convertToPlaceholder(folder + "\\plain.txt", record("plain.txt", 52), false));
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(folder + "\\plain.txt"));
}

} // namespace
