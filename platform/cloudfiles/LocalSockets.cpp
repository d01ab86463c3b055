/*
 * Wraps sendmsg, sendmmsg and recvmsg for Unix-domain sockets that carry a descriptor as
 * SCM_RIGHTS beside a byte. ByteMessage builds the msghdr with one iovec and a control buffer
 * sized for one int, and both senders and the receiver use it. The batch sender keeps each
 * ByteMessage on the heap, so the msghdr it copies into each mmsghdr still points at a live
 * buffer. Sends pass MSG_NOSIGNAL, so a closed peer gives an error return instead of SIGPIPE, and
 * the receive passes MSG_CMSG_CLOEXEC, so a received descriptor is close-on-exec.
 */
#include "platform/cloudfiles/LocalSockets.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace standin {
namespace {

// A message of some bytes with room for one descriptor (not to be copied: it points into itself).
struct ByteMessage {
    // The size defaults to 1 because both senders send a single byte.
    explicit ByteMessage(char* bytes, size_t size = 1) : part{bytes, size}
    {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        // The control length covers the whole buffer: attach fills it on a send, and the kernel
        // fills it on a receive.
        message.msg_controllen = sizeof(control);
    }
    ByteMessage(const ByteMessage&) = delete;
    ByteMessage& operator=(const ByteMessage&) = delete;

    void attach(int fd)
    {
        // The first header is never null here, because msg_controllen is at least CMSG_SPACE of
        // one int.
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }

    iovec part;
    // Aligned for cmsghdr so the CMSG macros can read the header in place; zeroed so unused
    // padding goes out as zeros.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
};

} // namespace

bool fillSocketAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The terminator needs a byte too: with Linux's 108-byte sun_path, a path of up to 107 bytes
    // fits.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool sendByteWithDescriptor(int socket, char byte, int fd)
{
    ByteMessage sent(&byte);
    sent.attach(fd);
    // Succeeds only when the one byte went out; the descriptor travels with it or not at all.
    return ::sendmsg(socket, &sent.message, MSG_NOSIGNAL) == 1;
}

std::size_t sendByteWithEachDescriptor(int socket, char byte, const std::vector<int>& fds)
{
    // As many messages a call as the kernel takes at once (UIO_MAXIOV).
    constexpr std::size_t kAtOnce = 1024;
    // Example: 2500 descriptors go in calls of 1024, 1024 and 452 messages, as long as each call
    // sends its whole batch.
    std::size_t sent = 0;
    while (sent < fds.size()) {
        const std::size_t count = std::min(kAtOnce, fds.size() - sent);
        std::vector<std::unique_ptr<ByteMessage>> messages;
        std::vector<mmsghdr> headers(count);
        for (std::size_t i = 0; i < count; ++i) {
            messages.push_back(std::make_unique<ByteMessage>(&byte));
            messages.back()->attach(fds[sent + i]);
            headers[i].msg_hdr = messages.back()->message;
        }
        const int done = ::sendmmsg(socket, headers.data(), static_cast<unsigned>(count), MSG_NOSIGNAL);
        // An error or nothing sent stops the loop, and the count so far is returned.
        if (done <= 0)
            break;
        for (int i = 0; i < done; ++i) {
            // A message that carried no byte ends the count at that message, even when later ones
            // in the same call were sent.
            if (headers[static_cast<std::size_t>(i)].msg_len != 1)
                return sent + static_cast<std::size_t>(i);
        }
        sent += static_cast<std::size_t>(done);
    }
    return sent;
}

ssize_t receiveByteWithDescriptor(int socket, char& byte, int& fd)
{
    return receiveWithDescriptor(socket, &byte, 1, fd);
}

ssize_t receiveWithDescriptor(int socket, char* bytes, size_t size, int& fd)
{
    ByteMessage received(bytes, size);
    const ssize_t got = ::recvmsg(socket, &received.message, MSG_CMSG_CLOEXEC);
    // The control data is read only when something arrived, so on an error or end of stream fd
    // keeps its value.
    for (cmsghdr* header = CMSG_FIRSTHDR(&received.message); got > 0 && header != nullptr;
         header = CMSG_NXTHDR(&received.message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            // The caller passes -1 when it holds no descriptor; otherwise the one it held is
            // closed and replaced by the new one.
            if (fd >= 0)
                ::close(fd);
            std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
        }
    }
    return got;
}

} // namespace standin
