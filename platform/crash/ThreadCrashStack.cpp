#include "platform/crash/ThreadCrashStack.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

namespace standin {
namespace {

constexpr std::size_t kStackBytes = 64 * 1024;

// Each thread's alternate stack is held under a thread key, whose destructor switches it off
// and frees it when the thread ends. (A thread_local with a destructor would register through
// the loader's lock, which a thread started while a library unloads could never get.)
pthread_key_t stackKey;
pthread_once_t stackKeyOnce = PTHREAD_ONCE_INIT;

void freeCrashStack(void* memory)
{
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory);
}

void makeStackKey()
{
    pthread_key_create(&stackKey, freeCrashStack);
}

struct Start {
    void* (*routine)(void*);
    void* argument;
};

void* startWithCrashStack(void* raw)
{
    const Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    installThreadCrashStack();
    return start.routine(start.argument);
}

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateThread systemCreateThread()
{
    static const CreateThread next = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

} // namespace

bool installThreadCrashStack()
{
    pthread_once(&stackKeyOnce, makeStackKey);
    if (pthread_getspecific(stackKey) != nullptr)
        return true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return true; // the thread set one of its own
    void* memory = std::malloc(kStackBytes);
    if (memory == nullptr)
        return false;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kStackBytes;
    if (sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return false;
    }
    pthread_setspecific(stackKey, memory);
    return true;
}

} // namespace standin

// Thread creation of the whole process passes here: each new thread installs its alternate
// stack before it runs its routine.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument)
{
    const standin::CreateThread create = standin::systemCreateThread();
    if (create == nullptr)
        return EAGAIN;
    auto* start = new (std::nothrow) standin::Start{routine, argument};
    if (start == nullptr)
        return EAGAIN;
    const int result = create(thread, attributes, &standin::startWithCrashStack, start);
    if (result != 0)
        delete start;
    return result;
}
