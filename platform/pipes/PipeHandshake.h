// The one-byte exchange that opens every connection to a pipe socket. The client sends its
// request, the server's acceptor answers at once, whatever the server's own thread is doing.
#pragma once

namespace standin::handshake {

// Client to server.
inline constexpr char kOpen = 'O';  // become the instance's client
inline constexpr char kQuery = 'Q'; // only ask whether the instance would take a client

// Server to client.
inline constexpr char kAccepted = 'C'; // connected (kOpen) or free (kQuery)
inline constexpr char kBusy = 'B';     // the instance has a client or is not listening
inline constexpr char kDenied = 'D';   // the client's user may not use this pipe

// How long the server waits for a request, and a client for the answer (milliseconds).
inline constexpr int kRequestTimeOutMs = 500;
inline constexpr int kAnswerTimeOutMs = 3000;

} // namespace standin::handshake
