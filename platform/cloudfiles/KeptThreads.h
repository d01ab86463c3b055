// Threads kept for the next task, as the platform's own thread pool: the provider's callbacks,
// the control socket's clients and the filter's requests run on them. A task takes a thread
// that waits for work or, when none waits, a new one; a thread that has waited kKeptThreadIdle
// for another task ends. A task goes to the thread that finished last, so what a provider keeps
// per thread (a network client and its open connection) is the most recently used one.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace standin {

inline constexpr auto kKeptThreadIdle = std::chrono::seconds(60);

// Runs the task on a kept thread; false (the task dropped) when no thread could be started.
bool runOnKeptThread(std::function<void()> task);
// The tasks running now (0 once every task handed over has returned).
std::size_t keptThreadsBusy();

} // namespace standin
