// Hands the root's sub-commands to Explorer, each with an added reference, from a cursor on.
#pragma once

#include <cstddef>
#include <mutex>

#include "shell/Kestrune/CommandList.h"
#include "shell/Kestrune/ComObject.h"

namespace qm::kestrune {

class ExplorerCommandEnumerator : public ComObject<IEnumExplorerCommand> {
public:
    ExplorerCommandEnumerator(CommandList commands, std::size_t cursor = 0);

    // S_OK when all asked for were handed out, else S_FALSE; E_POINTER without an array.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IExplorerCommand** commands, ULONG* fetched) override;
    // S_FALSE when the cursor ends at the end of the list.
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    // A new enumerator with the same commands and the same cursor.
    HRESULT STDMETHODCALLTYPE Clone(IEnumExplorerCommand** copy) override;

private:
    std::mutex lock;
    CommandList subCommands;
    std::size_t cursor;
};

} // namespace qm::kestrune
