// One client connection of the server, over TLS or plain TCP: reads requests one after another
// (keep-alive), answers each from the server state, and plays the reply's faults.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include "tools/localcloud/server/ServerState.h"

namespace qm::localcloud {

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

// Serves one client connection over a plain socket or a TLS stream, picked by the template
// parameter. start does the TLS handshake when needed, then loops through readHead, reading the
// body (fixed-length or chunked), answer and a send, back to readHead while the connection is kept
// alive. Each asynchronous step captures a shared_ptr to the connection, so it lives while an
// operation is pending and is destroyed once close or an error ends the chain. buffer_ carries
// bytes read past one request into the next; timer_ serves both held and slow replies; outgoing_
// keeps written bytes alive until the write completes.
template <class Stream>
class ServerConnection : public std::enable_shared_from_this<ServerConnection<Stream>> {
public:
    // 64 MiB is the streambuf's maximum size, so a longer head fails the read and ends the
    // connection; it is also the cap on a request body, fixed-length or chunked.
    static constexpr size_t kMaxRequestBytes = 64u << 20;

    ServerConnection(Stream stream, ServerState& state)
        : stream_(std::move(stream)), state_(state), buffer_(kMaxRequestBytes), timer_(stream_.get_executor())
    {
    }

    void start()
    {
        auto self = this->shared_from_this();
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            // A failed handshake starts no read, which releases the connection.
            stream_.async_handshake(asio::ssl::stream_base::server, [self](const asio::error_code& error) {
                if (!error)
                    self->readHead();
            });
        } else {
            readHead();
        }
    }

private:
    void readHead()
    {
        auto self = this->shared_from_this();
        asio::async_read_until(stream_, buffer_, "\r\n\r\n",
                               [self](const asio::error_code& error, size_t size) {
                                   if (!error)
                                       self->onHead(size);
                               });
    }

    void onHead(size_t size)
    {
        auto data = buffer_.data();
        // size counts up to and including the blank line; bytes after it, the start of a body or
        // of the next request, stay in buffer_.
        std::string head(asio::buffers_begin(data), asio::buffers_begin(data) + static_cast<std::ptrdiff_t>(size));
        buffer_.consume(size);
        request_ = HttpRequest();
        if (!parseRequestHead(head, request_))
            return close();
        std::string coding = request_.header("Transfer-Encoding");
        // Chunked takes precedence over Content-Length; any other transfer coding is refused with
        // 501 and a close.
        if (equalsIgnoreCase(coding, "chunked"))
            return readChunkSize();
        if (!coding.empty())
            return send(HttpReply::text(501, "transfer coding not served"), true);
        std::string length = request_.header("Content-Length");
        // Only digits and at most 12 of them, so strtoull cannot overflow; an absent header means
        // an empty body.
        if (length.find_first_not_of("0123456789") != std::string::npos || length.size() > 12)
            return send(HttpReply::text(400, "bad length"), true);
        size_t bodySize = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
        if (bodySize > kMaxRequestBytes)
            return send(HttpReply::text(413, "too large"), true);
        readBody(bodySize);
    }

    void readBody(size_t bodySize)
    {
        size_t buffered = buffer_.size();
        // The body may already have been read together with the head; anything past bodySize stays
        // in buffer_ for the next request.
        if (buffered >= bodySize)
            return onBody(bodySize);
        auto self = this->shared_from_this();
        asio::async_read(stream_, buffer_, asio::transfer_exactly(bodySize - buffered),
                         [self, bodySize](const asio::error_code& error, size_t) {
                             if (!error)
                                 self->onBody(bodySize);
                         });
    }

    void onBody(size_t bodySize)
    {
        auto data = buffer_.data();
        request_.body.assign(asio::buffers_begin(data), asio::buffers_begin(data) + static_cast<std::ptrdiff_t>(bodySize));
        buffer_.consume(bodySize);
        answer();
    }

    // A chunked body: "<hex size>[;ext]\r\n<data>\r\n" ... "0\r\n" [trailers] "\r\n".
    void readChunkSize()
    {
        auto self = this->shared_from_this();
        asio::async_read_until(stream_, buffer_, "\r\n", [self](const asio::error_code& error, size_t size) {
            if (!error)
                self->onChunkSize(size);
        });
    }

    void onChunkSize(size_t lineSize)
    {
        auto data = buffer_.data();
        std::string line(asio::buffers_begin(data), asio::buffers_begin(data) + static_cast<std::ptrdiff_t>(lineSize));
        buffer_.consume(lineSize);
        char* end = nullptr;
        // strtoull stops at ';' or CR, so chunk extensions are ignored.
        unsigned long long chunk = std::strtoull(line.c_str(), &end, 16);
        // A line without hex digits is refused. The size check is written as a subtraction so the
        // addition cannot overflow, which caps the whole decoded body at kMaxRequestBytes.
        // Example: with 60 MiB already read, any chunk over 4 MiB is refused.
        if (end == line.c_str() || chunk > kMaxRequestBytes - request_.body.size())
            return send(HttpReply::text(400, "bad chunk"), true);
        if (chunk == 0)
            return readTrailers();
        // The 2 extra bytes are the CRLF after the chunk data, which onChunkData consumes without
        // checking.
        size_t wanted = static_cast<size_t>(chunk) + 2;
        size_t buffered = buffer_.size();
        auto self = this->shared_from_this();
        asio::async_read(stream_, buffer_, asio::transfer_exactly(buffered >= wanted ? 0 : wanted - buffered),
                         [self, chunk](const asio::error_code& error, size_t) {
                             if (!error)
                                 self->onChunkData(static_cast<size_t>(chunk));
                         });
    }

    void onChunkData(size_t chunk)
    {
        auto data = buffer_.data();
        request_.body.append(asio::buffers_begin(data), asio::buffers_begin(data) + static_cast<std::ptrdiff_t>(chunk));
        buffer_.consume(chunk + 2);
        readChunkSize();
    }

    void readTrailers()
    {
        auto self = this->shared_from_this();
        asio::async_read_until(stream_, buffer_, "\r\n", [self](const asio::error_code& error, size_t size) {
            if (error)
                return;
            self->buffer_.consume(size);
            // A line holding only CRLF ends the trailers; every trailer line before it is
            // discarded.
            if (size == 2)
                self->answer();
            else
                self->readTrailers();
        });
    }

    void answer()
    {
        // The reply comes from the shared ServerState, and any fault hooks on it decide the rest.
        HttpReply reply = state_.dispatch(request_);
        if (reply.hang)
            return waitForClose();
        if (reply.drop)
            return close();
        // The body sent may not match a declared length, so that connection is never reused;
        // HTTP/1.0 and Connection: close also end it after the reply.
        bool closeAfter = reply.declaredLength >= 0 || request_.version == "HTTP/1.0"
            || equalsIgnoreCase(request_.header("Connection"), "close");
        sendWhenReleased(std::move(reply), closeAfter);
    }

    // A held reply waits, looked at ten times a second, until its endpoint is no longer held.
    void sendWhenReleased(HttpReply reply, bool closeAfter)
    {
        // A held reply is checked again every 100 ms until holds() turns false. stallAfterBody is
        // honoured only by send, not by sendSlowly.
        if (!reply.held || !state_.holds(request_))
            return reply.bytesPerSecond > 0 ? sendSlowly(reply, closeAfter) : send(reply, closeAfter, reply.stallAfterBody);
        auto self = this->shared_from_this();
        timer_.expires_after(std::chrono::milliseconds(100));
        timer_.async_wait([self, reply = std::move(reply), closeAfter](const asio::error_code& error) mutable {
            if (!error)
                self->sendWhenReleased(std::move(reply), closeAfter);
        });
    }

    // The head at once, then the body in slices of a tenth of the rate, ten per second.
    void sendSlowly(const HttpReply& reply, bool closeAfter)
    {
        outgoing_ = formatReplyHead(reply, closeAfter);
        // A HEAD reply still carries the body's Content-Length but sends no body bytes.
        pending_ = request_.method != "HEAD" ? reply.body : std::string();
        // Example: 1000 bytes per second gives 100-byte slices every 100 ms, and any rate below 10
        // still sends 1 byte per tick.
        slice_ = std::max<size_t>(1, reply.bytesPerSecond / 10);
        auto self = this->shared_from_this();
        asio::async_write(stream_, asio::buffer(outgoing_), [self, closeAfter](const asio::error_code& error, size_t) {
            if (error)
                return self->close();
            self->sendSlice(closeAfter);
        });
    }

    void sendSlice(bool closeAfter)
    {
        // Once every slice is out, the connection closes or waits for the next request, just as
        // after send.
        if (pending_.empty())
            return closeAfter ? close() : readHead();
        auto self = this->shared_from_this();
        timer_.expires_after(std::chrono::milliseconds(100));
        timer_.async_wait([self, closeAfter](const asio::error_code& error) {
            if (error)
                return;
            self->outgoing_ = self->pending_.substr(0, self->slice_);
            self->pending_.erase(0, self->slice_);
            asio::async_write(self->stream_, asio::buffer(self->outgoing_),
                              [self, closeAfter](const asio::error_code& writeError, size_t) {
                                  if (writeError)
                                      return self->close();
                                  self->sendSlice(closeAfter);
                              });
        });
    }

    void send(const HttpReply& reply, bool closeAfter, bool stallAfter = false)
    {
        outgoing_ = formatReplyHead(reply, closeAfter);
        if (request_.method != "HEAD")
            outgoing_ += reply.body;
        auto self = this->shared_from_this();
        asio::async_write(stream_, asio::buffer(outgoing_),
                          [self, closeAfter, stallAfter](const asio::error_code& error, size_t) {
                              // A stalled reply keeps the connection open, reading and discarding,
                              // instead of closing or reading another request.
                              if (!error && stallAfter)
                                  return self->waitForClose();
                              if (error || closeAfter)
                                  return self->close();
                              self->readHead();
                          });
    }

    // A hanging reply: keep the connection open, answering nothing, until the client leaves.
    void waitForClose()
    {
        auto self = this->shared_from_this();
        // Reads into scratch_ and discards the bytes; the first error, such as the end of the
        // stream, ends the loop and releases the connection.
        stream_.async_read_some(asio::buffer(scratch_), [self](const asio::error_code& error, size_t) {
            if (!error)
                self->waitForClose();
        });
    }

    void close()
    {
        asio::error_code ignored;
        // Only the TCP socket is shut down, with no TLS close_notify; errors are ignored because
        // the connection is finished either way.
        stream_.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        stream_.lowest_layer().close(ignored);
    }

    Stream stream_;
    // Refers to the ServerState in RawServer's Impl, which outlives every connection because io_
    // is destroyed first.
    ServerState& state_;
    asio::streambuf buffer_;
    HttpRequest request_;
    std::string outgoing_;
    std::string pending_;
    size_t slice_ = 1;
    asio::steady_timer timer_;
    char scratch_[512];
};

} // namespace qm::localcloud
