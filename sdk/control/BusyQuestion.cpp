/*
 * Asks the sync program over its application pipe whether it is synchronising. It waits for the
 * pipe, sends the question, reads lines under a deadline until one carries the answer prefix, and
 * parses the number after it. A pipe that cannot be reached counts as not busy.
 */
#include "sdk/control/BusyQuestion.h"

#include <sstream>

#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "sdk/lumbra/PipeDeadline.h"

namespace qm::sdk {
namespace {

constexpr DWORD kPipeWaitMs = 1000;
constexpr DWORD kConversationMs = 5000;
constexpr int kFailedReads = 2;
const std::wstring kAnswerPrefix = L"isSynchronising:";

} // namespace

long long answerNumber(const std::string& text)
{
    std::istringstream stream(text);
    int number = 0;
    stream >> number;
    // "  3abc" gives 3 and "abc" gives 0; a number beyond int's range fails the read and also
    // gives 0.
    return stream.fail() ? 0 : number;
}

bool askIsSynchronising()
{
    const std::wstring pipeName = PipeMessenger::applicationPipeName();
    if (!WaitNamedPipeW(pipeName.c_str(), kPipeWaitMs))
        return false;
    HANDLE pipe = PipeMessenger::openPipe(pipeName);
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    std::wstring answer;
    {
        PipeDeadline conversation(pipe, kConversationMs);
        PipeMessenger::writeMessage(pipe, L"isSynchronising\n");
        conversation.readLines(kFailedReads, [&answer](const std::wstring& line) {
            // False skips a line that is not the answer; true ends the reading, keeping the text
            // after the prefix: "isSynchronising:1" keeps "1".
            if (line.compare(0, kAnswerPrefix.size(), kAnswerPrefix) != 0)
                return false;
            answer = line.substr(kAnswerPrefix.size());
            return true;
        });
    }
    // When no line matched, the answer stays empty and parses to 0, so not busy.
    const std::string text = wideToUtf8(answer);
    spdlog::info("Synchronizing status: {}", text);
    return answerNumber(text) != 0;
}

} // namespace qm::sdk
