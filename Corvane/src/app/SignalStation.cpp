#include "Corvane/src/app/SignalStation.h"

#include "Corvane/src/model/MetaTypes.h"

namespace qm {

// Only the signals so far, so that the workers can emit them: the connections to the windows
// and the application-pipe commands come with the signal station itself (issue of the signal
// station and application-pipe commands).
SignalStation::SignalStation()
{
    registerSyncStateMetaType();
    registerCustomFolderWindowMetaType();
}

} // namespace qm
