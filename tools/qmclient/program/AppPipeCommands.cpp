/*
 * Turns a qmclient sub-command into one line on the sync program's application pipe and prints
 * what comes back. runPipeCommand looks the name up in kCommands, checks the word count and
 * options, connects with retries, sends the line that buildLine assembles with a newline after it,
 * reads replies as the entry's Replies kind says, and closes the pipe. kCommands also supplies the
 * usage text, in table order. Call runPipeCommand only after isPipeCommand has accepted the name.
 */
#include "tools/qmclient/program/AppPipeCommands.h"

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "tools/toolsupport/ToolMessages.h"

namespace qm::client {

namespace {

enum class Replies {
    None,       // the program answers nothing
    One,        // exactly one line
    UntilEnd,   // lines up to and with "GET_MENU_ITEMS:END"
    AtMostOne,  // one line, or none within the wait (--wait-ms, default 2000)
};

// How the words after the sub-command make the line: "fields" joins them with ':', "paths"
// with U+001E (after any fixed fields).
struct PipeCommand {
    const char* name;
    const char* prefix;
    std::size_t fixedFields;  // words joined with ':' after the prefix
    bool pathList;            // the remaining words form a path list
    Replies replies;
    const char* usage;
};

// Each entry's prefix carries its own trailing ':' where one is needed, so buildLine puts no
// separator before the first word; send-line has an empty prefix, so its text goes out alone.
const PipeCommand kCommands[] = {
    {"show-window", "showWindow", 0, false, Replies::None, "show-window"},
    {"start-compare", "startSyncCompare", 0, false, Replies::None, "start-compare"},
    {"stop-compare", "stopSyncCompare", 0, false, Replies::None, "stop-compare"},
    {"is-synchronising", "isSynchronising", 0, false, Replies::One, "is-synchronising"},
    {"changed", "Changed:", 4, false, Replies::None, "changed ACTION FILE_ID ATTRIBUTES PATH (numbers in hex)"},
    {"menu-command", "MENU_COMMAND:", 1, true, Replies::None, "menu-command ID PATH..."},
    {"get-string", "GET_STRINGS:", 1, false, Replies::AtMostOne, "get-string KEY [--wait-ms N]"},
    {"get-menu-items", "GET_MENU_ITEMS:", 0, true, Replies::UntilEnd, "get-menu-items PATH..."},
    {"send-line", "", 1, false, Replies::None, "send-line TEXT (sent as it stands)"},
    {"quit", "quitBrevan", 0, false, Replies::None, "quit"},
    {"logout", "logoutBrevan", 0, false, Replies::None, "logout"},
};

const PipeCommand* find(const std::string& name)
{
    for (const PipeCommand& command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

std::wstring buildLine(const PipeCommand& command, const std::vector<std::string>& words)
{
    std::wstring line = utf8ToWide(command.prefix);
    for (std::size_t index = 0; index < words.size(); ++index) {
        const bool fixed = index < command.fixedFields;
        if (index > 0)
            line += fixed || !command.pathList || index == command.fixedFields ? L":" : L"\x1E";
        line += utf8ToWide(words[index]);
    }
    return line;
}

HANDLE connect(const std::wstring& name)
{
    HANDLE pipe = PipeMessenger::openPipe(name);
    // At most 51 opens in all, with each retry first waiting up to 100 ms for a pipe instance;
    // INVALID_HANDLE_VALUE comes back when none succeeds.
    for (int attempt = 0; pipe == INVALID_HANDLE_VALUE && attempt < 50; ++attempt) {
        WaitNamedPipeW(name.c_str(), 100);
        pipe = PipeMessenger::openPipe(name);
    }
    return pipe;
}

// Reads on a thread of its own so the wait has a bound; a reader still blocked when the
// process ends goes with it.
bool readWithin(std::shared_ptr<PipeMessenger> messenger, HANDLE pipe, int waitMilliseconds, std::wstring& line)
{
    // The promise and the messenger are shared with the detached thread, which may still set the
    // value after this function has returned on a timeout.
    auto result = std::make_shared<std::promise<std::pair<bool, std::wstring>>>();
    std::future<std::pair<bool, std::wstring>> future = result->get_future();
    std::thread([messenger, pipe, result] {
        std::wstring text;
        const bool read = messenger->readMessage(pipe, &text);
        result->set_value({read, text});
    }).detach();
    if (future.wait_for(std::chrono::milliseconds(waitMilliseconds)) != std::future_status::ready)
        return false;
    const auto answer = future.get();
    line = answer.second;
    return answer.first;
}

int readReplies(Replies replies, HANDLE pipe, int waitMilliseconds)
{
    auto messenger = std::make_shared<PipeMessenger>();
    std::wstring line;
    // The result is 0 whether or not a reply came within the wait.
    if (replies == Replies::AtMostOne) {
        if (readWithin(messenger, pipe, waitMilliseconds, line))
            std::cout << wideToUtf8(line) << std::endl;
        return 0;
    }
    // None reads nothing; One stops after the first line; UntilEnd keeps going until the end
    // marker, which is printed too.
    while (replies != Replies::None && messenger->readMessage(pipe, &line)) {
        std::cout << wideToUtf8(line) << "\n";
        if (replies == Replies::One || line == L"GET_MENU_ITEMS:END")
            return 0;
    }
    // Getting here with None is success; for any other kind, the pipe ended before the expected
    // reply was complete.
    return replies == Replies::None ? 0 : tools::failure("qmclient", "the pipe closed before the reply");
}

} // namespace

bool isPipeCommand(const std::string& name)
{
    return find(name) != nullptr;
}

int runPipeCommand(const std::string& name, tools::CommandLine& line)
{
    // Dereferenced without a check, so the name must already be known to find.
    const PipeCommand& command = *find(name);
    const std::vector<std::string>& words = line.words();
    // A path-list command needs at least its fixed words and allows no paths at all; every other
    // command needs exactly its fixed words, e.g. get-string exactly one KEY.
    const bool countFits = command.pathList ? words.size() >= command.fixedFields : words.size() == command.fixedFields;
    // --wait-ms is accepted by every pipe command but only AtMostOne uses it; an empty result is
    // reported as wrong arguments.
    const std::optional<std::int64_t> wait = line.number("wait-ms", 2000);
    if (!line.onlyOptions({"wait-ms"}) || !line.valid() || !countFits || !wait)
        return tools::usageError("qmclient", line.valid() ? "wrong arguments" : line.error(), pipeCommandUsage().c_str());
    HANDLE pipe = connect(PipeMessenger::applicationPipeName());
    if (pipe == INVALID_HANDLE_VALUE)
        return tools::failure("qmclient", "the application pipe is not served");
    int result = 0;
    if (!PipeMessenger::writeMessage(pipe, buildLine(command, words) + L"\n"))
        result = tools::failure("qmclient", "the line could not be sent");
    else
        result = readReplies(command.replies, pipe, static_cast<int>(*wait));
    // Reached on every path after a successful connect, whether or not the send succeeded.
    PipeMessenger::closePipe(pipe);
    return result;
}

std::string pipeCommandUsage()
{
    std::string usage;
    for (const PipeCommand& command : kCommands)
        usage += std::string(usage.empty() ? "" : "\n") + "qmclient " + command.usage;
    return usage;
}

} // namespace qm::client
