/*
 * Tracks GDI+ start-up with one process-wide counter. GdiplusStartup raises the counter and hands
 * out a fresh token. GdiplusShutdown lowers the counter without going below zero. gdiplusReady
 * reports whether it is above zero, and the constructors and GdiplusBase::operator new check that
 * before doing any work.
 */
#include <atomic>
#include <cstdlib>

#include "platform/gdi/GdiPlus.h"

namespace {

std::atomic<long> startups{0};
// Tokens start at 1, so 0 is never handed out.
std::atomic<ULONG_PTR> nextToken{1};

} // namespace

namespace Gdiplus {

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*)
{
    if (token == nullptr || input == nullptr || input->GdiplusVersion != 1)
        return InvalidParameter;
    *token = nextToken++;
    ++startups;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token)
{
    // A zero token does nothing. Any other token lowers the count once, whatever its value.
    if (token == 0)
        return;
    long current = startups;
    // compare_exchange_weak reloads current when it fails. The loop stops at zero, so extra
    // shut-downs cannot drive the count negative.
    while (current > 0 && !startups.compare_exchange_weak(current, current - 1)) {
    }
}

void* GdiplusBase::operator new(std::size_t size) noexcept
{
    return standin::gdiplusReady() ? std::malloc(size) : nullptr;
}

void GdiplusBase::operator delete(void* object) noexcept
{
    std::free(object);
}

} // namespace Gdiplus

namespace standin {

bool gdiplusReady()
{
    return startups > 0;
}

} // namespace standin
