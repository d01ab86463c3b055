// One end of a connected pipe: a Unix-domain stream socket with the read and write results of
// a Windows pipe in byte read mode.
#pragma once

#include "platform/base/WinTypes.h"

namespace standin {

class PipeStream {
public:
    // A write time-out (milliseconds, -1 for none) bounds each write as a whole.
    explicit PipeStream(int fd, int writeTimeOutMs = -1) : fd_(fd), writeTimeOutMs_(writeTimeOutMs) {}
    ~PipeStream();
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    // What has arrived, up to size bytes (waits for at least one). The peer gone:
    // ERROR_BROKEN_PIPE.
    BOOL read(void* buffer, DWORD size, DWORD* done);
    // Writes every byte (waits while the peer's side is full). The peer gone: ERROR_NO_DATA. A
    // peer that has not taken the bytes when the write time-out passes is treated as gone: the
    // connection is shut down, with ERROR_NO_DATA.
    BOOL write(const void* data, DWORD size, DWORD* done);
    // Ends the connection for both sides; a read waiting on another thread returns at once.
    // The descriptor stays open until the last owner lets go, so it cannot be reused under a
    // waiting reader.
    void shutDown();
    // Copies what has arrived, up to size bytes, without taking it and without waiting; the
    // count of bytes waiting goes to available. The peer gone with nothing left:
    // ERROR_BROKEN_PIPE.
    BOOL peek(void* buffer, DWORD size, DWORD* copied, DWORD* available);
    int descriptor() const { return fd_; }

private:
    // Waits until the peer can take more bytes; false when the deadline passes first.
    bool waitWritable(long long deadlineMs) const;

    int fd_;
    int writeTimeOutMs_;
};

// Sends one byte without blocking for long and without SIGPIPE; false when it cannot.
bool sendByte(int fd, char byte);
// Receives one byte within the time-out (milliseconds, -1 for none); false on time-out, end or
// error.
bool receiveByte(int fd, int timeOutMs, char& byte);

} // namespace standin
