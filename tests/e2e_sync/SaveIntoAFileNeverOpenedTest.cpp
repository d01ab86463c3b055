// A user's program saves into a file nobody has opened yet (a dehydrated placeholder of the
// service's tree). While Corvane.exe runs, the open waits for the file's data and the saved
// bytes go up; while it is stopped nothing can fetch the data, the open fails and the file stays
// the service's. Either way no byte ends in a placeholder that still reads as dehydrated, where
// neither the upload nor a read could reach it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"
#include "tests/e2e_sync/EndToEndMachine.h"

using e2e::EndToEndTest;

TEST_F(EndToEndTest, SavingIntoAFileNeverOpenedUploadsTheBytesOrFailsWhole)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    std::vector<std::string> dehydrated;
    for (const e2e::ServerFile& file : serverFiles()) {
        const nlohmann::json item = standin::dumpItem(standin::utf8ToUtf16(windowsPath(file.path)));
        if (file.size > 0 && item.value("dehydrated", false))
            dehydrated.push_back(file.path);
    }
    ASSERT_GE(dehydrated.size(), 2u);

    const std::string saved = dehydrated[0];
    const std::string bytes = "saved into a file never opened\n";
    std::string output;
    EXPECT_TRUE(tryWriteLocal(saved, bytes, &output)) << output;
    EXPECT_TRUE(waitUntil([&] { return serverContent(saved) == bytes; })) << "the upload of " << saved;

    const std::string refused = dehydrated[1];
    const std::optional<std::string> before = serverContent(refused);
    killCorvane();
    EXPECT_FALSE(tryWriteLocal(refused, "saved while the program was stopped\n", &output))
        << "nothing can fetch the data of " << refused;
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));
    EXPECT_TRUE(hydratedEqual(refused)) << "the service's bytes, read after the start";
    EXPECT_EQ(serverContent(refused), before);
    EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); })) << "disk and service agree";
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
}
