/*
 * Task memory is malloc and free plus an atomic count of live blocks, which liveTaskMemoryBlocks
 * reports. SHStrDupW copies a wide string into such a block.
 */
#include "platform/com/TaskMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> liveBlocks{0};

} // namespace

LPVOID CoTaskMemAlloc(SIZE_T size)
{
    // A zero size still allocates one byte, so a successful call returns a non-null block that is
    // counted.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        ++liveBlocks;
    return block;
}

void CoTaskMemFree(LPVOID memory)
{
    // Freeing null returns early, so the count stays balanced.
    if (memory == nullptr)
        return;
    --liveBlocks;
    std::free(memory);
}

HRESULT SHStrDupW(LPCWSTR source, LPWSTR* copy)
{
    if (copy == nullptr)
        return E_INVALIDARG;
    *copy = nullptr;
    if (source == nullptr)
        return E_INVALIDARG;
    size_t length = 0;
    while (source[length] != 0)
        ++length;
    // length + 1 units leaves room for the terminating null, which the memcpy copies along with
    // the text.
    auto* block = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    if (block == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(block, source, (length + 1) * sizeof(WCHAR));
    *copy = block;
    return S_OK;
}

namespace standin {

long liveTaskMemoryBlocks()
{
    return liveBlocks.load();
}

} // namespace standin
