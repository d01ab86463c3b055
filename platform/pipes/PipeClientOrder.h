// Test hook: the order in which this process reads from and writes to its client pipe handles.
#pragma once

#include <string>

namespace standin {

// While on, every WriteFile on a client pipe handle adds 'w' to the record, and every ReadFile
// or PeekNamedPipe on one adds 'r'. Switching it on or off clears the record.
void recordPipeClientOrder(bool on);
// The record so far, oldest first ("wwrr": two writes, then two reads).
std::string pipeClientOrder();

// Called by the client end of a pipe.
void notePipeClientRead();
void notePipeClientWrite();

} // namespace standin
