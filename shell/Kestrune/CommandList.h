// Sub-command objects in order, each held with a reference: a copy adds one to each, clearing
// or destroying the list releases them.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/win32.h"

namespace qm::kestrune {

class CommandList {
public:
    CommandList() = default;
    CommandList(const CommandList& other);
    CommandList(CommandList&& other) noexcept;
    CommandList& operator=(CommandList other) noexcept;
    ~CommandList();

    // Takes over the caller's reference.
    void append(IExplorerCommand* command);
    void clear();
    bool empty() const { return commands_.empty(); }
    std::size_t size() const { return commands_.size(); }
    // A new reference to the command at the index, for the receiver to release.
    IExplorerCommand* handOut(std::size_t index) const;

private:
    std::vector<IExplorerCommand*> commands_;
};

} // namespace qm::kestrune
