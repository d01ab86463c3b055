#include "shell/menu/MenuReplyReader.h"

#include <thread>

#include "CommonPart/text/StringUtil.h"
#include "shell/menu/MenuConversation.h"
#include "shell/menu/MenuReplies.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollPause{10};
constexpr DWORD kReadSize = 128;

// Waits until bytes are waiting or the pipe has failed (the read then reports it); false when
// the deadline passed while the pipe stayed open and silent.
bool waitForBytes(HANDLE pipe, Clock::time_point deadline)
{
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollPause);
    }
}

// Hands the buffer's complete lines to the parser; true when reading is over.
bool takeLines(std::string& buffer, MenuQueryResult& result, int failures)
{
    for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        const std::wstring line = StringUtil::toUtf16(buffer.data(), static_cast<int>(end));
        buffer.erase(0, end + 1);
        if (takeMenuReplyLine(line, result) || failures >= kMenuFailedReads)
            return true;
    }
    return buffer.size() > kMenuMaxLineBytes;
}

} // namespace

void readMenuReplies(HANDLE pipe, MenuQueryResult& result)
{
    const Clock::time_point deadline = Clock::now() + kMenuReplyDeadline;
    std::string buffer;
    int failures = 0;
    while (!takeLines(buffer, result, failures)) {
        if (!waitForBytes(pipe, deadline))
            return;
        char chunk[kReadSize];
        DWORD got = 0;
        if (ReadFile(pipe, chunk, kReadSize, &got, nullptr) && got > 0) {
            buffer.append(chunk, got);
            continue;
        }
        std::this_thread::sleep_for(kMenuFailedReadPause);
        if (++failures >= kMenuFailedReads)
            return;
    }
}
