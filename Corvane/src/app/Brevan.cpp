#include "Corvane/src/app/Brevan.h"

#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/model/MetaTypes.h"

namespace qm {

// Only the signals the WebSocket channel and the application pipe emit so far: the provider's
// operations, its slots (quit, logout) and the connections to them come with the provider
// (issue of the sync provider lifecycle).
Brevan::Brevan()
{
    registerStdStringMetaTypes();
}

bool Brevan::isSynchronising()
{
    return !WindowsShellExtensions().getCurrentUidSyncRoot().empty() && providerRunning.load();
}

} // namespace qm
