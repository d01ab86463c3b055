/*
 * Each stored pointer owns one reference: copying adds one per entry, moving empties the source so
 * it releases nothing, and assignment swaps with its by-value parameter, whose destruction
 * releases the old entries.
 */
#include "shell/Kestrune/CommandList.h"

#include <utility>

namespace qm::kestrune {

CommandList::CommandList(const CommandList& other) : commands_(other.commands_)
{
    for (IExplorerCommand* command : commands_)
        command->AddRef();
}

CommandList::CommandList(CommandList&& other) noexcept : commands_(std::move(other.commands_))
{
    other.commands_.clear();
}

CommandList& CommandList::operator=(CommandList other) noexcept
{
    std::swap(commands_, other.commands_);
    return *this;
}

CommandList::~CommandList()
{
    clear();
}

void CommandList::append(IExplorerCommand* command)
{
    try {
        commands_.push_back(command);
    } catch (...) {
        command->Release();
        throw;
    }
}

void CommandList::clear()
{
    for (IExplorerCommand* command : commands_)
        command->Release();
    commands_.clear();
}

IExplorerCommand* CommandList::handOut(std::size_t index) const
{
    // A bad index throws std::out_of_range before any reference is added.
    IExplorerCommand* command = commands_.at(index);
    command->AddRef();
    return command;
}

} // namespace qm::kestrune
