/*
 * Runs a one-instance application pipe server on a single thread. serve() accepts clients one
 * after another. serveClient() splits the incoming bytes into lines, records them and calls
 * answer() for a menu query. answer() chooses the reply mode from flags copied under the mutex.
 * The setters may be called while serving and take effect on the next line or answer. The
 * destructor sets stopping_ and closes the handle, so the blocked connect, read or write fails and
 * the thread can be joined.
 */
#include "tests/doubles/apppipe/AppPipeDouble.h"

#include "CommonPart/pipe/PipeMessenger.h"

namespace qmtest {
namespace {

const char kProgramReply[] = "STRING:CONTEXT_MENU_TITLE:Trovik同步空间\n"
                             "MENU_ITEM:0:e:保持离线可用\n"
                             "MENU_ITEM:1:e:不占用电脑空间\n"
                             "GET_MENU_ITEMS:END\n";

} // namespace

AppPipeDouble::AppPipeDouble() : reply_(kProgramReply)
{
    // If the pipe cannot be made, no thread starts and the double never receives anything.
    pipe_ = PipeMessenger::createServerPipe(PipeMessenger::applicationPipeName());
    if (pipe_ != INVALID_HANDLE_VALUE)
        thread_ = std::thread([this] { serve(); });
}

AppPipeDouble::~AppPipeDouble()
{
    stopping_ = true;
    if (pipe_ != INVALID_HANDLE_VALUE)
        CloseHandle(pipe_);
    if (thread_.joinable())
        thread_.join();
}

void AppPipeDouble::setReply(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = bytes;
}

void AppPipeDouble::replyInSingleBytes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    singleBytes_ = true;
}

void AppPipeDouble::closeAfterReply()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closeAfterReply_ = true;
}

void AppPipeDouble::keepSilent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = true;
}

void AppPipeDouble::sendEndlessly()
{
    std::lock_guard<std::mutex> lock(mutex_);
    endless_ = true;
}

void AppPipeDouble::delayEachLine(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lineDelay_ = delay;
}

std::vector<std::string> AppPipeDouble::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool AppPipeDouble::waitForLines(std::size_t count, std::chrono::milliseconds timeOut) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeOut, [&] { return lines_.size() >= count; });
}

void AppPipeDouble::serve()
{
    // A client that arrived before the wait began is connected already (ERROR_PIPE_CONNECTED).
    while (!stopping_ && (ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)) {
        ++connections_;
        serveClient();
        if (stopping_)
            return;
        // Disconnecting frees the one instance to accept the next client.
        DisconnectNamedPipe(pipe_);
    }
}

// Reads lines until the client leaves; a menu-items line gets the scripted answer.
void AppPipeDouble::serveClient()
{
    std::string buffer;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(pipe_, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
        buffer.append(chunk, got);
        // Takes every complete line out of the buffer; a partial line waits for more bytes, so a
        // line split across reads is still recorded once.
        for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            std::chrono::milliseconds delay;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
                // The delay is read under the lock but slept outside it, so lines() and the
                // setters are not blocked meanwhile.
                delay = lineDelay_;
            }
            arrived_.notify_all();
            std::this_thread::sleep_for(delay);
            if (line.rfind("GET_MENU_ITEMS:", 0) == 0) {
                answer();
                std::lock_guard<std::mutex> lock(mutex_);
                // Returning hands control back to serve(), which disconnects the client without
                // reading further.
                if (closeAfterReply_)
                    return;
            }
        }
    }
}

void AppPipeDouble::answer()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::string reply = reply_;
    // The settings are copied and the lock released before writing, so a blocked write never holds
    // the mutex; silent wins over endless, and endless over single bytes.
    const bool singleBytes = singleBytes_, silent = silent_, endless = endless_;
    lock.unlock();
    if (silent)
        return;
    if (endless) {
        const std::string block(4096, 'x');
        // Writes 4096-byte blocks of 'x' until a write fails, as when the client has left, or the
        // destructor sets stopping_.
        while (!stopping_ && write(block)) {
        }
        return;
    }
    if (!singleBytes) {
        write(reply);
        return;
    }
    for (char byte : reply) {
        // Stops at the first failed write and leaves the rest of the reply unsent.
        if (!write(std::string(1, byte)))
            return;
    }
}

bool AppPipeDouble::write(const std::string& bytes)
{
    DWORD done = 0;
    return WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) != FALSE;
}

} // namespace qmtest
