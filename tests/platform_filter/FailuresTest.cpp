// What a program that reads a dehydrated placeholder gets when the hydration cannot happen, and
// what the provider hears of it.
#include <csignal>

#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/machine/MachineRoot.h"
#include "tests/platform_filter/FilterTestSupport.h"

using namespace filtertest;

namespace {

// Each test here registers, connects and later stops the filter through FilterTest's SetUp and
// TearDown.
class HydrationFailures : public FilterTest {};

// The three ways a hydration is made to fail, each tried once by the loop below.
enum class Trouble { NoProvider, ProviderFails, ProviderNeverAnswers };

TEST_F(HydrationFailures, TheReaderGetsAnIoErrorAndTheFileStaysDehydrated)
{
    auto& provider = cftest::Provider::instance();
    // NoProvider comes last because its pass disconnects the root and nothing in the loop connects
    // it again, so any pass after it would also find no provider.
    const Trouble troubles[] = {Trouble::ProviderFails, Trouble::ProviderNeverAnswers, Trouble::NoProvider};
    int index = 0;
    for (const Trouble trouble : troubles) {
        // The trace shows the index before the increment further down, so it matches the suffix of
        // that pass's placeholder name (troubled-0, troubled-1, troubled-2).
        SCOPED_TRACE(index);
        provider.reset();
        if (trouble == Trouble::ProviderFails)
            provider.note([&] { provider.answer = cftest::Answer::FailRange; });
        if (trouble == Trouble::ProviderNeverAnswers) {
            provider.note([&] { provider.answer = cftest::Answer::Never; });
            // 1000 ms replaces the 30000 ms that SetUp sets, so the request to a provider that
            // never answers times out within about a second.
            standin::setMachineFact("cloudFilesRequestTimeoutMs", 1000);
        }
        if (trouble == Trouble::NoProvider) {
            ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
            connected_ = false;
        }
        const std::string path = placeholder("troubled-" + std::to_string(index++), cftest::pattern(3 * 4096));
        std::string output;
        // run merges stderr into output, so the reader's error message can be looked for in it.
        EXPECT_NE(run("cat " + path + " > /dev/null", output), 0);
        EXPECT_NE(output.find("Input/output error"), std::string::npos) << output;
        EXPECT_TRUE(dehydrated(path));
        if (trouble == Trouble::ProviderNeverAnswers) {
            // After the time-out the provider must still hear a cancel, and the first one must
            // carry the I/O time-out flag.
            EXPECT_TRUE(provider.waitFor([&] { return !provider.cancelFlags.empty(); }, 10000));
            provider.note([&] {
                ASSERT_FALSE(provider.cancelFlags.empty());
                EXPECT_TRUE(provider.cancelFlags.front() & CF_CALLBACK_CANCEL_FLAG_IO_TIMEOUT);
            });
        }
        if (trouble == Trouble::NoProvider)
            provider.note([&] { EXPECT_EQ(provider.fetches, 0); });
    }
}

TEST_F(HydrationFailures, AReaderKilledWhileItWaitsCancelsTheRequest)
{
    auto& provider = cftest::Provider::instance();
    provider.note([&] { provider.answer = cftest::Answer::WaitForCancel; });
    const std::string path = placeholder("abandoned", cftest::pattern(5 * 4096));
    // With exec, cat replaces the shell, so the process killed below is the reader itself.
    Command reader("exec cat " + path + " > /dev/null");
    // The kill waits until a first chunk has gone out, so the cancel ends a transfer that is
    // already under way.
    ASSERT_TRUE(provider.waitFor([&] { return provider.firstChunkSent; }, 20000));
    reader.kill();
    EXPECT_TRUE(provider.waitFor([&] { return !provider.cancelFlags.empty(); }, 20000));
    EXPECT_TRUE(dehydrated(path));
}

} // namespace
