/*
 * Keeps one process-wide record behind a mutex; note appends only while recording, and reading
 * returns a copy.
 */
#include "platform/pipes/PipeClientOrder.h"

#include <mutex>

namespace standin {
namespace {

std::mutex orderMutex;
bool recording = false;
std::string order;

void note(char event)
{
    std::lock_guard<std::mutex> lock(orderMutex);
    // Events noted while recording is off are dropped.
    if (recording)
        order += event;
}

} // namespace

void recordPipeClientOrder(bool on)
{
    std::lock_guard<std::mutex> lock(orderMutex);
    recording = on;
    order.clear();
}

std::string pipeClientOrder()
{
    std::lock_guard<std::mutex> lock(orderMutex);
    return order;
}

void notePipeClientRead()
{
    note('r');
}

void notePipeClientWrite()
{
    note('w');
}

} // namespace standin
