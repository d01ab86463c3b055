// The one-byte exchange that opens every connection to a pipe socket. The client sends its
// request, the server's acceptor answers without waiting for the server's own thread, and
// never lets one client's silence hold up another. A connection answered busy (kOpen) or free
// (kWait) stays open for the client's next request, as long as a first request may take.
#pragma once

namespace standin::handshake {

// Client to server.
inline constexpr char kOpen = 'O'; // become the instance's client
inline constexpr char kWait = 'W'; // answer as soon as the instance would take a client

// Server to client.
inline constexpr char kAccepted = 'C'; // connected (kOpen) or free (kWait)
inline constexpr char kBusy = 'B';     // kOpen: the instance has a client or is not listening;
                                       // kWait: too many clients wait already, ask again later
inline constexpr char kDenied = 'D';   // the client's user may not use this pipe

// How long the server waits for a request, and a client for the answer to kOpen (milliseconds).
inline constexpr int kRequestTimeOutMs = 500;
inline constexpr int kAnswerTimeOutMs = 3000;

} // namespace standin::handshake
