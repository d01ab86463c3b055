// The context menu offered and run over the application pipe.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/text/TextConversion.h"
#include "tests/corvane_station/StationFixture.h"
#include "tests/support/LogCapture.h"

namespace stationtest {
namespace {

using Lines = std::vector<std::wstring>;

const std::wstring kEnd = L"GET_MENU_ITEMS:END";
const std::wstring kKeepOffline = L"MENU_ITEM:0:e:保持离线可用";
const std::wstring kFreeUpSpace = L"MENU_ITEM:1:e:不占用电脑空间";
const std::wstring kSyncFolder = L"MENU_ITEM:2:e:同步该文件夹";

class ContextMenuTest : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        makeFolder(kOutside + "\\A");
        makeFolder(kOutside + "\\B");
        makeFolder(kOutside + "\\.dotted");
        makeFolder(kOutside + "\\Hidden");
        SetFileAttributesW(wide(kOutside + "\\Hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
        makeFile(kOutside + "\\file.txt");
        makeFolder("C:\\Others\\Root\\Shared");
        registerRoot("", "C:\\Others\\Root", "999");  // another cloud user of this Windows user
        makeFolder("C:\\Proj");
        registerRoot("Proj", "C:\\Proj");  // a custom sync root of the current user
        makeFolder(kCache + "2");          // begins with the cache path's text
    }

    static std::wstring list(const std::vector<std::string>& paths)
    {
        std::wstring joined;
        for (const std::string& path : paths)
            joined += (joined.empty() ? L"" : L"\x1E") + wide(path);
        return joined;
    }
};

TEST_F(ContextMenuTest, ItemsFollowTheSelection)
{
    const Lines ownItems = {kKeepOffline, kFreeUpSpace, kEnd};
    const struct {
        std::vector<std::string> paths;
        Lines replies;
    } cases[] = {
        {{kCache}, ownItems},
        {{kDocs + "\\file.txt"}, ownItems},
        {{"C:\\Proj\\x"}, ownItems},
        {{kOutside + "\\A", kDocs}, ownItems},  // one path in a root is enough
        {{kOutside + "\\A", kOutside + "\\B"}, {kEnd}},
        {{kOutside + "\\A"}, {kSyncFolder, kEnd}},
        {{kOutside + "\\Hidden"}, {kEnd}},
        {{kOutside + "\\.dotted"}, {kSyncFolder, kEnd}},  // a dot-name is an ordinary name
        {{kOutside + "\\file.txt"}, {kEnd}},
        {{"C:\\Others\\Root\\Shared"}, {kEnd}},
        {{kCache + "2"}, {kEnd}},
        {{kCache + "\\..\\..\\..\\..\\Work\\A"}, {kEnd}},  // ".." neither enters nor leaves a root
        {{kOutside + "\\Missing"}, {kEnd}},
        {{}, {kEnd}},
    };
    PipeClient client;
    for (const auto& row : cases)
        EXPECT_EQ(client.ask(L"GET_MENU_ITEMS:" + list(row.paths)), row.replies) << wideToUtf8(list(row.paths));
}

TEST_F(ContextMenuTest, KeepOfflineAndFreeUpSpaceTakeOnlyOwnPaths)
{
    // Freeing up space reports every selected file that is not an in-sync placeholder, so its
    // lines show which paths reached the job.
    const struct {
        std::wstring line;
        std::vector<std::string> reported;  // empty: nothing reached a job
    } cases[] = {
        {L"MENU_COMMAND:1:" + list({kDocs + "\\a.txt"}), {"未同步文件：" + kDocs + "\\a.txt"}},
        {L"MENU_COMMAND:1:" + list({kOutside + "\\A", "C:\\Proj\\b"}), {"未同步文件：C:\\Proj\\b"}},
        {L"MENU_COMMAND:1:" + list({kOutside + "\\A"}), {}},
        {L"MENU_COMMAND:1:" + list({"C:\\Others\\Root\\Shared\\x.txt"}), {}},
        {L"MENU_COMMAND:1:" + list({kCache + "\\..\\..\\..\\..\\Work\\y.txt"}), {}},
        {L"MENU_COMMAND:0:" + list({kOutside + "\\A"}), {}},
        {L"MENU_COMMAND:7:" + list({kDocs + "\\a.txt"}), {}},
    };
    for (const auto& row : cases) {
        qmtest::LogCapture log;
        PipeClient client;  // a connection per command, as the extensions do: the waits below may be long
        EXPECT_EQ(client.ask(row.line), Lines{});
        const auto reported = [&] {
            std::vector<std::string> lines;
            for (const std::string& text : log.texts(spdlog::level::err))
                if (text.rfind("未同步文件：", 0) == 0)
                    lines.push_back(text);
            return lines;
        };
        // The jobs run on threads of their own: wait for what is expected, then a little more.
        for (int i = 0; i < 100 && reported().size() < row.reported.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(reported(), row.reported) << wideToUtf8(row.line);
    }
    qmtest::LogCapture log;
    PipeClient client;
    EXPECT_EQ(client.ask(L"MENU_COMMAND:0:"), Lines{});
    EXPECT_TRUE(log.contains(spdlog::level::err, "menu selected path is null."));
}

} // namespace
} // namespace stationtest
