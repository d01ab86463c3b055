// Messaging over the system's named pipes: one UTF-8 text line, ended by one line feed, per
// message, in both directions. Holds the pipe names, the server's and the client's ends of a
// connection, the line framing and one sending function per peer.
//
// Server: createServerPipe once, then per client connectClient, readMessage/writeMessage as the
// protocol needs, disconnectClient; closePipe at the end. Client: a sending function does
// everything for one message; a client that expects replies uses openPipe, writeMessage,
// readMessage and closePipe. Pipe handles belong to the caller; INVALID_HANDLE_VALUE stands for
// a missing pipe. An object must not be shared between threads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32.h"

class PipeMessenger {
public:
    // The longest line readMessage accepts (bytes without the line feed). A peer that sends a
    // longer one loses its connection; the receive buffer never holds more than this and one
    // byte of an unfinished line.
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;

    static std::wstring applicationPipeName();
    static std::wstring maintenancePipeName();
    static std::wstring maintenanceLivePipeName();
    static std::wstring maintenanceSyncPipeName();
    static std::wstring upgradePipeName();
    static std::wstring mountClientPipeName();
    static std::wstring uiAutoServicePipeName();
    static std::wstring uiAutoClientPipeName();

    // The server's one instance of the pipe, or INVALID_HANDLE_VALUE. Only the user the
    // process runs as (and administrators, LOCAL SERVICE) may connect; a name that another
    // server already serves is refused.
    static HANDLE createServerPipe(const std::wstring& pipeName);
    // Waits for a client; true when one is connected. Each connection starts with an empty
    // receive buffer.
    bool connectClient(HANDLE pipe);
    // Ends the client's connection and drops what is left of its unread bytes.
    bool disconnectClient(HANDLE pipe);

    // Opens the pipe as a client, without waiting for a busy pipe.
    static HANDLE openPipe(const std::wstring& pipeName);
    // Closes a valid handle and makes it invalid.
    static bool closePipe(HANDLE& pipe);

    // Writes the text (line feed included) as UTF-8; a busy pipe is tried 5 times, 100 ms apart,
    // each time with the bytes not yet written. A text with a line feed before its end is not
    // sent (false, ERROR_INVALID_PARAMETER): the framing has no way to carry it.
    static bool writeMessage(HANDLE pipe, const std::wstring& text);
    // The next line without its line feed. False when the pipe fails or ends (the last error
    // tells why: ERROR_BROKEN_PIPE when the other side closed, or when it sent a line longer than
    // kMaxLineBytes).
    bool readMessage(HANDLE pipe, std::wstring* text);
    // The same, waiting at most timeOutMs of machine time (INFINITE: no bound) for the line to
    // be complete; when it is not, false with ERROR_TIMEOUT, and the bytes of the unfinished
    // line stay in the receive buffer.
    bool readMessage(HANDLE pipe, std::wstring* text, DWORD timeOutMs);

    // One message each, on a connection of its own; no reply is read.
    static bool sendSyncClient(const std::wstring& text);
    static bool sendMaintenanceService(const std::wstring& text);
    static bool sendUpgradeService(const std::wstring& text);
    static bool sendMountClient(const std::wstring& text);
    static bool sendUiAutoClient(const std::string& text);
    static bool sendUiAutoService(const std::string& text);

    // The name of the calling thread's user, empty on failure.
    static std::wstring currentUserName();

private:
    void startConnection();
    bool takeLine(std::wstring* text);
    bool readMore(HANDLE pipe);

    std::vector<char> received_; // bytes read but not yet returned as a line, in its first used_
    std::size_t used_ = 0;
    std::size_t lineStart_ = 0; // where the next line starts in received_
    std::size_t scanned_ = 0;   // bytes of received_ already searched for a line feed
    bool discarding_ = false; // the peer sent an over-long line: its connection is over
};
