/*
 * Records each shell change notification in the shell event log, turning its items into text only
 * when the flags say they are paths.
 */
#include "platform/shell/ChangeNotify.h"

#include "platform/shelllog/ShellEventLog.h"
#include "platform/text/CodePages.h"

namespace {

nlohmann::json itemText(UINT flags, LPCVOID item)
{
    if (item == nullptr)
        return nullptr;
    // SHCNF_TYPE drops the flush bits, so SHCNF_PATHW | SHCNF_FLUSH (0x1005) still reads as 0x05,
    // a wide path.
    switch (flags & SHCNF_TYPE) {
    case SHCNF_PATHW: return standin::utf16ToUtf8(static_cast<LPCWSTR>(item));
    case SHCNF_PATHA: return std::string(static_cast<LPCSTR>(item));
    default: return nullptr;
    }
}

} // namespace

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2)
{
    standin::recordShellEvent({{"event", "SHChangeNotify"},
                               {"eventId", eventId},
                               {"flags", flags},
                               {"item1", itemText(flags, item1)},
                               {"item2", itemText(flags, item2)}});
}
