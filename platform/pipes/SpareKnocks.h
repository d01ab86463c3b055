// Connections to pipe sockets that a knock left open: after a busy answer to an open, or a
// free answer to a wait, the server keeps the connection for the client's next request a
// little while, so the usual open, wait, open of a client that met a busy pipe costs one
// connection instead of three. Each spare serves the thread that kept it, and is taken whole.
#pragma once

#include <string>

namespace standin {

// A spare connection to the socket at path kept by this thread, or -1. The caller owns it.
int takeSpareKnock(const std::string& path);
// Keeps the connection for the next knock on the same socket (the oldest spare goes when too
// many are kept).
void keepSpareKnock(const std::string& path, int fd);

} // namespace standin
