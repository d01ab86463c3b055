// Small pieces of the Unix-domain sockets the cloud-files stand-in and the machine's filter
// talk over: the address of a socket file, and one byte sent with an open descriptor.
#pragma once

#include <string>

#include <sys/types.h>
#include <sys/un.h>

namespace standin {

// False when the path does not fit.
bool fillSocketAddress(const std::string& path, sockaddr_un& address);

// Sends one byte with a descriptor attached (SCM_RIGHTS); true when sent.
bool sendByteWithDescriptor(int socket, char byte, int fd);
// Receives one byte; a descriptor that came with it replaces fd (an earlier one is closed).
// Returns what recvmsg returned.
ssize_t receiveByteWithDescriptor(int socket, char& byte, int& fd);
// The same for up to size bytes (a descriptor comes with the first byte sent with it, and no
// read goes past that byte's message).
ssize_t receiveWithDescriptor(int socket, char* bytes, size_t size, int& fd);

} // namespace standin
