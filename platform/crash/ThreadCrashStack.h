// Every thread of the process gets its own alternate signal stack (sigaltstack holds per
// thread), so the crash handler also runs for a thread whose own stack is exhausted. The
// stand-in wraps thread creation (pthread_create, which std::thread and every library use) to
// give each new thread one; the thread that starts the handler installs its own.
#pragma once

namespace standin {

// Gives the calling thread an alternate signal stack unless it has one; freed when the thread
// ends. False when none could be set.
bool installThreadCrashStack();

} // namespace standin
