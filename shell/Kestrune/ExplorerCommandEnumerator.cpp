/*
 * Owns its own CommandList and a cursor, both read and changed only under the mutex; Clone copies
 * the list, adding one reference per command, so a clone and its source advance independently.
 */
#include "shell/Kestrune/ExplorerCommandEnumerator.h"

#include <algorithm>
#include <utility>

namespace qm::kestrune {

ExplorerCommandEnumerator::ExplorerCommandEnumerator(CommandList commands, std::size_t cursor)
    : subCommands(std::move(commands)), cursor(cursor)
{
}

HRESULT ExplorerCommandEnumerator::Next(ULONG count, IExplorerCommand** commands, ULONG* fetched)
{
    if (commands == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(lock);
    ULONG handed = 0;
    // Stops at count or at the list's end: with 3 commands and cursor 2, Next(2) fills one slot,
    // sets fetched to 1 and returns S_FALSE.
    for (; handed < count && cursor < subCommands.size(); ++handed)
        commands[handed] = subCommands.handOut(cursor++);
    if (fetched != nullptr)
        *fetched = handed;
    return handed == count ? S_OK : S_FALSE;
}

HRESULT ExplorerCommandEnumerator::Skip(ULONG count)
{
    std::lock_guard<std::mutex> guard(lock);
    // Clamped to the size: with 3 commands and cursor 1, Skip(5) leaves the cursor at 3 and
    // returns S_FALSE.
    cursor = std::min(subCommands.size(), cursor + count);
    return cursor == subCommands.size() ? S_FALSE : S_OK;
}

HRESULT ExplorerCommandEnumerator::Reset()
{
    std::lock_guard<std::mutex> guard(lock);
    cursor = 0;
    return S_OK;
}

HRESULT ExplorerCommandEnumerator::Clone(IEnumExplorerCommand** copy)
{
    if (copy == nullptr)
        return E_POINTER;
    *copy = nullptr;
    return guardedCall([this, copy] {
        std::unique_lock<std::mutex> guard(lock);
        auto* clone = new ExplorerCommandEnumerator(subCommands, cursor);
        guard.unlock();
        return queryAndRelease(clone, IID_IEnumExplorerCommand, reinterpret_cast<void**>(copy));
    });
}

} // namespace qm::kestrune
