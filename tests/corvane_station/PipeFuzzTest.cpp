// A bounded run of random and hostile lines, with connections dropped at random, against the
// running pipe thread: the program stays alive and keeps answering.
#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/text/TextConversion.h"
#include "tests/corvane_station/StationFixture.h"
#include "tests/support/LogCapture.h"

namespace stationtest {
namespace {

// Lines sent over all connections together; the client thread stops at this count, even in the
// middle of a batch.
constexpr int kLines = 100000;
// A fixed seed, so every run makes the same lines, batches and drops in the same order.
constexpr unsigned kSeed = 20261213;

// Every command the pipe knows; random bytes that happen to start with one are made again.
const char* const kPrefixes[] = {"logoutBrevan", "quitBrevan", "showWindow", "startSyncCompare", "stopSyncCompare",
                                 "isSynchronising", "Changed:", "MENU_COMMAND:", "GET_STRINGS:", "GET_MENU_ITEMS:"};

// Every line, batch size and drop comes from this one generator, so the order of calls to next,
// pick and randomBytes decides the whole run.
class LineMaker {
public:
    explicit LineMaker(unsigned seed) : random_(seed) {}

    // One line without its line feed.
    std::string next()
    {
        // Four of the twelve picks give raw bytes; the others give commands with broken, empty or
        // odd fields.
        switch (pick(12)) {
        case 0: case 1: case 2: case 3: return randomBytes(pick(300));
        case 4: return "Changed:" + field() + ":" + field() + ":" + field() + ":" + path();
        case 5: return "MENU_COMMAND:" + std::string(pick(2) ? "0" : "1") + ":" + paths(1 + pick(4));
        case 6: return "MENU_COMMAND:" + std::vector<std::string>{"2:C:\\", "2:C:\\Windows", "9:x", "", "2:"}[pick(5)];
        case 7: return "GET_MENU_ITEMS:" + paths(pick(4));
        case 8: return "GET_STRINGS:" + std::vector<std::string>{"CONTEXT_MENU_TITLE", "", "X", randomBytes(20)}[pick(4)];
        case 9: return std::vector<std::string>{"showWindow", "startSyncCompare", "stopSyncCompare", "isSynchronising",
                                                "Changed", "MENU_COMMAND", ":", "::::", "GET_MENU_ITEMS"}[pick(9)];
        // One pick in fifty asks for menu items over 3000 joined paths, which makes a very long
        // line.
        case 10: return pick(50) == 0 ? "GET_MENU_ITEMS:" + paths(3000) : "Changed:1:2:3:" + path();
        default: return "Changed:" + randomBytes(pick(40));
        }
    }

    // Gives 0 to below-1, so pick(2) is 0 or 1; every call here passes a bound above zero.
    int pick(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }

    std::string randomBytes(int length)
    {
        // Draws again until the bytes start with no known command, so raw lines reach only the
        // unknown-command path; an empty string starts with none and comes back at once.
        for (;;) {
            std::string bytes;
            for (int index = 0; index < length; ++index) {
                char byte = static_cast<char>(random_() & 0xFF);
                // A drawn line feed would split the line in two, so it is sent as NUL instead.
                bytes += byte == '\n' ? '\0' : byte;  // NUL kept, line feeds only as the end
            }
            if (!startsKnown(bytes))
                return bytes;
        }
    }

private:
    static bool startsKnown(const std::string& bytes)
    {
        for (const char* prefix : kPrefixes) {
            if (bytes.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }

    std::string field()
    {
        // Fields the parser must survive: overlong hex, a negative, an empty field, non-numbers
        // and raw bytes.
        const std::vector<std::string> fields = {"1", "FFFFFFFFFFFFFFFFFFFF", "-1", "", "zz", "0x10", "\xC3\x28"};
        return fields[pick(static_cast<int>(fields.size()))];
    }

    std::string path()
    {
        // Paths with parent steps, a device prefix, extra colons, raw high bytes, and an empty
        // one.
        const std::vector<std::string> paths = {
            "C:\\Users\\u\\Sync\\Docs\\f.txt", "C:\\Users\\u\\Sync\\..\\..\\Work", "C:\\Work\\A", "..",
            "C:\\Users\\u\\Sync", "\\\\?\\C:\\x", "D:\\nowhere\\\xFF\xFE", "C:\\Work\\a:b:c", "",
        };
        return paths[pick(static_cast<int>(paths.size()))];
    }

    std::string paths(int count)
    {
        std::string joined;
        for (int index = 0; index < count; ++index)
            joined += (index == 0 ? "" : "\x1E") + path();
        return joined;
    }

    std::mt19937 random_;
};

// Text of an ASCII-only reply marker is enough here: the lines that get replies are known.
bool expectsReplies(const std::string& line, std::string& last)
{
    // Sets last to the start of the final reply line the client reads before it sends more; lines
    // without replies return false and the client goes straight on.
    if (line.rfind("GET_MENU_ITEMS:", 0) == 0)
        last = "GET_MENU_ITEMS:END";
    else if (line.rfind("isSynchronising", 0) == 0)
        last = "isSynchronising:";
    else if (line == "GET_STRINGS:CONTEXT_MENU_TITLE")
        last = "STRING:CONTEXT_MENU_TITLE:";
    else
        return false;
    return true;
}

bool writeAll(HANDLE pipe, const std::string& bytes)
{
    size_t done = 0;
    // Loops because WriteFile may write fewer bytes than asked; it fails once the server has ended
    // the connection.
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(pipe, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr))
            return false;
        done += written;
    }
    return true;
}

class PipeFuzzTest : public StationTest {};

TEST_F(PipeFuzzTest, HostileLinesLeaveThePipeServing)
{
    qmtest::LogCapture log;  // the pipe logs every line
    std::atomic<bool> finished{false};
    std::atomic<int> sent{0};
    std::atomic<int> failures{0};
    std::thread client([&] {
        LineMaker maker(kSeed);
        while (sent.load() < kLines) {
            auto connection = std::make_unique<PipeClient>();
            // A connection that cannot be opened counts as a failure and ends the run, so sent
            // then stays below kLines.
            if (!connection->connected()) {
                ++failures;
                break;
            }
            // Each connection carries 1 to 300 lines before it is dropped.
            const int batch = 1 + maker.pick(300);
            for (int index = 0; index < batch && sent.load() < kLines; ++index, ++sent) {
                std::string line = maker.next();
                // Now and then a line over the limit, which ends the connection.
                if (maker.pick(20000) == 0)
                    line = std::string(PipeMessenger::kMaxLineBytes + 10, 'x');
                // A failed write ends this batch without counting the line; the outer loop opens a
                // new connection.
                if (!writeAll(connection->handle(), line + "\n"))
                    break;
                std::string last;
                if (!expectsReplies(line, last))
                    continue;
                std::wstring reply;
                // Reads until the line that starts with the marker, or until a read fails because
                // the server closed the connection.
                while (connection->readLine(reply) && wideToUtf8(reply).rfind(last, 0) != 0) {
                }
            }
            // One connection in four ends with a partial line left unfinished.
            if (maker.pick(4) == 0)
                writeAll(connection->handle(), maker.randomBytes(maker.pick(50)));  // no line feed before the close
        }
        finished.store(true);
    });
    EXPECT_TRUE(waitFor([&] { return finished.load(); }, std::chrono::minutes(5)));
    client.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(sent.load(), kLines);
    // The changes the lines announced are handled before the test ends, not in a later one.
    const std::string settled = kDocs + "\\settled.txt";
    // The new change must be the last one queued, which shows that the changes from the fuzz lines
    // were handled before it.
    const std::vector<SyncTask> queued = announceChange(settled);
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.back().path, settled);

    PipeClient after;
    ASSERT_TRUE(after.connected());
    // An empty menu request must still get only the end marker.
    EXPECT_EQ(after.ask(L"GET_MENU_ITEMS:"), std::vector<std::wstring>{L"GET_MENU_ITEMS:END"});
    std::wstring reply;
    ASSERT_TRUE(after.send(L"isSynchronising") && after.readLine(reply));
    // 0 here means no task from the fuzz run is still held in the queue.
    EXPECT_EQ(reply, L"isSynchronising:0");
}

} // namespace
} // namespace stationtest
