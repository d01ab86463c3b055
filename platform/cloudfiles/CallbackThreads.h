// The threads the provider's callbacks run on, as the platform's own thread pool: a callback
// takes a thread that waits for work or, when none waits, a new one; a thread that has waited
// kCallbackThreadIdle for another callback ends. A callback goes to the thread that finished
// last, so what a provider keeps per thread (a network client and its open connection) is the
// most recently used one.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace standin {

inline constexpr auto kCallbackThreadIdle = std::chrono::seconds(60);

// Runs the task on a callback thread; false (the task dropped) when no thread could be started.
bool runOnCallbackThread(std::function<void()> task);
// The callbacks running now (0 once every callback handed over has returned).
std::size_t callbackThreadsBusy();

} // namespace standin
