#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonPart/pipe/PipeWriteRetry.h"

namespace {

// The stand-in's pipes never answer a write with ERROR_PIPE_BUSY, so the answers of one write
// call each come from a script here: how many bytes the call takes, and whether it fails.
struct Step {
    DWORD takes; // bytes taken, at most what was offered
    BOOL result;
    DWORD error;
};

struct ScriptedPipe {
    std::vector<Step> steps;
    std::string wire;
    std::size_t calls = 0;

    BOOL operator()(const char* data, DWORD size, DWORD* done)
    {
        const Step step = calls < steps.size() ? steps[calls] : Step{size, TRUE, 0};
        ++calls;
        *done = std::min(step.takes, size);
        wire.append(data, *done);
        if (!step.result)
            SetLastError(step.error);
        return step.result;
    }
};

TEST(PipeWriteRetry, EveryByteOnceInOrder)
{
    const std::string message = "MENU_COMMAND:1:C:\\x\n";
    constexpr DWORD all = 0xFFFF;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool result;
        std::size_t calls;
        std::size_t sent; // bytes of the message on the wire
    } cases[] = {
        {"one call", {}, true, 1, message.size()},
        {"short writes go on with the rest", {{3, TRUE, 0}, {5, TRUE, 0}}, true, 3, message.size()},
        {"busy after a short write resends only the rest", {{3, TRUE, 0}, {2, FALSE, ERROR_PIPE_BUSY}, {0, FALSE, ERROR_PIPE_BUSY}},
         true, 4, message.size()},
        {"five busy answers end it", std::vector<Step>(5, {0, FALSE, ERROR_PIPE_BUSY}), false, 5, 0},
        {"four busy answers, then through", std::vector<Step>(4, {1, FALSE, ERROR_PIPE_BUSY}), true, 5, message.size()},
        {"another error ends it at once", {{4, FALSE, ERROR_NO_DATA}}, false, 1, 4},
        {"a call that takes nothing counts as busy", std::vector<Step>(5, {0, TRUE, 0}), false, 5, 0},
        {"all at the second try", {{0, FALSE, ERROR_PIPE_BUSY}, {all, TRUE, 0}}, true, 2, message.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPipe pipe{c.steps, {}, 0};
        const auto write = [&pipe](const char* data, DWORD size, DWORD* done) { return pipe(data, size, done); };
        EXPECT_EQ(writeWithRetry(message, write, 5, std::chrono::milliseconds(1)), c.result);
        EXPECT_EQ(pipe.calls, c.calls);
        EXPECT_EQ(pipe.wire, message.substr(0, c.sent));
    }
}

} // namespace
