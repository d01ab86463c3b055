/*
 * Serves one named pipe with two threads sharing state under one mutex. listen() connects a client
 * on the oldest listening instance, makes a replacement at once and queues the connected handle in
 * waiting_. serve() takes queued handles in order, reads each to its end, closes it, appends a
 * JSON record and calls the handler. open_ holds every handle not yet closed, so the destructor
 * can close them all to unblock both threads, while closeOwned() keeps a handle from being closed
 * twice.
 */
#include "tests/doubles/MaintenanceService/ServicePipe.h"

#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "CommonPart/pipe/PipeAccessRules.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/machine/MachineRoot.h"

namespace qmtest {
namespace {

void appendRecord(const std::string& record, const std::wstring& pipe, const std::string& bytes)
{
    const nlohmann::json entry = {{"pipe", wideToUtf8(pipe)}, {"bytes", bytes}};
    // The replace error handler turns bytes that are not valid UTF-8 into replacement characters
    // instead of throwing.
    const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // A failing open drops the record silently; each record is a single appended write.
    const int fd = ::open(standin::machineFile(record).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

// Instances listening at once (each costs no more than a record in the listener): a client is
// told busy only when this many connect before the listener has made one new instance.
constexpr size_t kListening = 16;

// A further instance of a pipe this process serves (the first is PipeMessenger's), with the
// same access rules.
HANDLE makeInstance(const std::wstring& pipeName, PipeAccessRules& rules)
{
    // Without valid access rules no further instance is made, and the pipe runs with fewer
    // listeners.
    if (!rules.valid())
        return INVALID_HANDLE_VALUE;
    return CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | WRITE_DAC,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 65536, 65536,
                            NMPWAIT_WAIT_FOREVER, rules.attributes());
}

} // namespace

ServicePipe::ServicePipe(const std::wstring& pipeName, std::string record, Handler handler)
    : name_(pipeName), record_(std::move(record)), handler_(std::move(handler))
{
    // When the first instance cannot be made, no thread starts and serving() reports false.
    HANDLE first = PipeMessenger::createServerPipe(pipeName);
    serving_ = first != INVALID_HANDLE_VALUE;
    if (!serving_)
        return;
    listening_.push_back(first);
    open_.insert(first);
    // Up to kListening instances are made ahead of time; the first failure stops early, leaving
    // fewer listening.
    while (listening_.size() < kListening) {
        HANDLE more = makeInstance(name_, rules_);
        if (more == INVALID_HANDLE_VALUE)
            break;
        listening_.push_back(more);
        open_.insert(more);
    }
    listener_ = std::thread([this] { listen(); });
    server_ = std::thread([this] { serve(); });
}

ServicePipe::~ServicePipe()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (HANDLE handle : open_)
            CloseHandle(handle); // ends a waiting connect or read
        // Clearing open_ makes a later closeOwned() in serve() skip handles already closed here.
        open_.clear();
        connected_.notify_all();
    }
    if (listener_.joinable())
        listener_.join();
    if (server_.joinable())
        server_.join();
}

void ServicePipe::listen()
{
    PipeMessenger messenger;
    for (;;) {
        HANDLE oldest = INVALID_HANDLE_VALUE;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || listening_.empty())
                return;
            oldest = listening_.front();
        }
        // The connect runs outside the lock so the destructor can take it and close this handle; a
        // failed connect, including one broken by that close, ends the listener.
        const bool connected = messenger.connectClient(oldest);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || !connected)
            return;
        // The replacement is made before the connected handle is queued, so a new client finds a
        // listening instance while earlier messages are still being served.
        listening_.pop_front();
        HANDLE next = makeInstance(name_, rules_);
        if (next != INVALID_HANDLE_VALUE) {
            listening_.push_back(next);
            open_.insert(next);
        }
        waiting_.push_back(oldest);
        connected_.notify_all();
    }
}

HANDLE ServicePipe::nextConnected()
{
    std::unique_lock<std::mutex> lock(mutex_);
    connected_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_)
        return INVALID_HANDLE_VALUE;
    HANDLE pipe = waiting_.front();
    waiting_.pop_front();
    return pipe;
}

void ServicePipe::closeOwned(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_.erase(handle) != 0)
        CloseHandle(handle);
}

void ServicePipe::serve()
{
    // The loop ends when nextConnected() returns INVALID_HANDLE_VALUE, which happens only once
    // stopping_ is set.
    for (HANDLE pipe = nextConnected(); pipe != INVALID_HANDLE_VALUE; pipe = nextConnected()) {
        std::string bytes;
        char buffer[4096];
        DWORD read = 0;
        // Reading ends when ReadFile fails or returns 0 bytes, as when the client closes its end
        // or the destructor closes the handle.
        while (ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0)
            bytes.append(buffer, read);
        closeOwned(pipe);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A message finished during destruction is dropped unrecorded, so the handler never
            // runs once stopping has begun.
            if (stopping_)
                return;
        }
        appendRecord(record_, name_, bytes);
        if (handler_)
            handler_(bytes);
    }
}

std::vector<std::string> recordedMessages(const std::string& record)
{
    std::vector<std::string> messages;
    std::ifstream in(standin::machineFile(record));
    std::string line;
    while (std::getline(in, line)) {
        // Parsing without exceptions turns a malformed line into a discarded value, which the
        // object check skips.
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.contains("bytes"))
            messages.push_back(entry["bytes"].get<std::string>());
    }
    return messages;
}

} // namespace qmtest
