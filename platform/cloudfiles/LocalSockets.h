// Small pieces of the Unix-domain sockets the cloud-files stand-in and the machine's filter
// talk over: the address of a socket file, and one byte sent with an open descriptor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/un.h>

namespace standin {

// False when the path does not fit.
bool fillSocketAddress(const std::string& path, sockaddr_un& address);

// Sends one byte with a descriptor attached (SCM_RIGHTS); true when sent.
bool sendByteWithDescriptor(int socket, char byte, int fd);
// Sends the byte once for each descriptor, each with its descriptor attached, as that many
// sendByteWithDescriptor calls would (in one system call where the kernel takes them so);
// returns how many were sent, from the first.
std::size_t sendByteWithEachDescriptor(int socket, char byte, const std::vector<int>& fds);
// Receives one byte; a descriptor that came with it replaces fd (an earlier one is closed).
// Returns what recvmsg returned.
ssize_t receiveByteWithDescriptor(int socket, char& byte, int& fd);
// The same for up to size bytes (a descriptor comes with the first byte sent with it, and no
// read goes past that byte's message).
ssize_t receiveWithDescriptor(int socket, char* bytes, size_t size, int& fd);

} // namespace standin
