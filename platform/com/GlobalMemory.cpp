/*
 * Global blocks are heap Block objects whose address is the handle. GlobalAlloc makes one,
 * GlobalLock and GlobalUnlock only count locks without pinning anything, and GlobalFree deletes
 * the block. liveBlocks counts the blocks made and not yet freed.
 */
#include "platform/com/GlobalMemory.h"

#include <atomic>
#include <new>
#include <vector>

namespace {

struct Block {
    std::vector<char> bytes;
    std::atomic<int> locks{0};
};

std::atomic<long> liveBlocks{0};

} // namespace

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes)
{
    auto* block = new (std::nothrow) Block();
    if (block == nullptr)
        return nullptr;
    try {
        // The flags are ignored and the bytes are always zeroed; a zero-byte request gets one byte
        // so that GlobalLock returns a non-null pointer, and GlobalSize then reports 1.
        block->bytes.assign(bytes == 0 ? 1 : bytes, 0);
    } catch (const std::bad_alloc&) {
        delete block;
        return nullptr;
    }
    ++liveBlocks;
    return block;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    if (memory == nullptr)
        return nullptr;
    auto* block = static_cast<Block*>(memory);
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    if (memory == nullptr)
        return FALSE;
    auto* block = static_cast<Block*>(memory);
    return --block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
    return memory != nullptr ? static_cast<Block*>(memory)->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    if (memory != nullptr) {
        delete static_cast<Block*>(memory);
        --liveBlocks;
    }
    return nullptr;
}

namespace standin {

long liveGlobalBlocks()
{
    return liveBlocks.load();
}

} // namespace standin
