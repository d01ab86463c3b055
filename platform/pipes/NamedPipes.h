// Named pipes. A pipe "\\.\pipe\NAME" is a Unix-domain socket in the machine root's folder
// "pipes", so every process of the machine (and every test double) reaches it.
//
// The Windows behaviour the system relies on holds:
// - one server process per name: CreateNamedPipeW of a name that another live process serves
//   fails with ERROR_ACCESS_DENIED; a stale socket is replaced;
// - the serving process makes more instances of the name with further calls, up to the first
//   instance's maxInstances (then ERROR_PIPE_BUSY); FILE_FLAG_FIRST_PIPE_INSTANCE makes such a
//   call fail with ERROR_ACCESS_DENIED;
// - one instance serves one client at a time: a client's open connects to an instance that
//   listens (a new one, or one between ConnectNamedPipe calls), and fails with ERROR_PIPE_BUSY
//   when every instance has a client or is between DisconnectNamedPipe and the next
//   ConnectNamedPipe; a client that connects before ConnectNamedPipe makes it report
//   ERROR_PIPE_CONNECTED;
// - opening a name that no server offers fails at once with ERROR_FILE_NOT_FOUND;
// - reads end with ERROR_BROKEN_PIPE when the peer is gone, writes with ERROR_NO_DATA; no
//   SIGPIPE is raised;
// - a NAME is at most 80 bytes long in UTF-8 and holds no '/' (else ERROR_INVALID_NAME);
// - reads and writes are byte streams (byte read mode); a read returns what has arrived, up to
//   the buffer's size.
// Access rules: whatever security descriptor is given, the socket is reachable only by the user
// the server runs as, and the server admits a client only when the client's process runs as the
// same user or as root (checked with the socket's peer credentials before any byte is read).
// Denied clients fail their open with ERROR_ACCESS_DENIED.
#pragma once

#include "platform/base/AccessRights.h"
#include "platform/base/SecurityAttributes.h"
#include "platform/files/FileTypes.h"

// Open modes.
#define PIPE_ACCESS_INBOUND 0x00000001u
#define PIPE_ACCESS_OUTBOUND 0x00000002u
#define PIPE_ACCESS_DUPLEX 0x00000003u
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000u

// Pipe modes.
#define PIPE_TYPE_BYTE 0x00000000u
#define PIPE_TYPE_MESSAGE 0x00000004u
#define PIPE_READMODE_BYTE 0x00000000u
#define PIPE_READMODE_MESSAGE 0x00000002u
#define PIPE_WAIT 0x00000000u
#define PIPE_NOWAIT 0x00000001u
#define PIPE_ACCEPT_REMOTE_CLIENTS 0x00000000u
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008u

#define PIPE_UNLIMITED_INSTANCES 255u

// Time-outs.
#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000u
#define NMPWAIT_NOWAIT 0x00000001u
#define NMPWAIT_WAIT_FOREVER 0xFFFFFFFFu

// Served: duplex, inbound or outbound access (all are duplex sockets here), WRITE_DAC and
// FILE_FLAG_FIRST_PIPE_INSTANCE; byte or message type with byte read mode, blocking. Message
// read mode, PIPE_NOWAIT and FILE_FLAG_OVERLAPPED give ERROR_CALL_NOT_IMPLEMENTED. Buffer sizes
// and the default time-out are accepted. The handle carries the security attributes' inherit
// flag (see GetHandleInformation); no child process receives it.
HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                        LPSECURITY_ATTRIBUTES securityAttributes);
// Waits (without limit) until a client is connected. Synchronous only: an OVERLAPPED structure
// gives ERROR_CALL_NOT_IMPLEMENTED. Closing the handle on another thread ends the wait with
// ERROR_BROKEN_PIPE.
BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);
// Ends the client's connection (its reads then fail with ERROR_BROKEN_PIPE); the instance
// refuses clients (ERROR_PIPE_BUSY) until the next ConnectNamedPipe.
BOOL DisconnectNamedPipe(HANDLE pipe);
// TRUE as soon as an instance of the pipe would accept a client; ERROR_FILE_NOT_FOUND when no
// server offers the name; ERROR_SEM_TIMEOUT when none became free within the time-out
// (milliseconds or NMPWAIT_WAIT_FOREVER). NMPWAIT_USE_DEFAULT_WAIT gives
// ERROR_CALL_NOT_IMPLEMENTED. A free instance is not reserved for the caller.
BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut);
// The id of the process that serves the pipe a client has opened (the process that created
// the server's instance).
BOOL GetNamedPipeServerProcessId(HANDLE pipe, PULONG serverProcessId);

namespace standin {

// Whether a path given to CreateFileW names a pipe ("\\.\pipe\", any case).
bool isPipePath(LPCWSTR path);

// The client's open of a pipe, for CreateFileW: OPEN_EXISTING only; access and share modes
// are accepted (a pipe connection is always duplex).
HANDLE openPipeClient(LPCWSTR path, DWORD desiredAccess, DWORD creationDisposition, DWORD flagsAndAttributes);

} // namespace standin
