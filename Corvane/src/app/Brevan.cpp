#include "Corvane/src/app/Brevan.h"

#include "Corvane/src/model/MetaTypes.h"

namespace qm {

// Only the signal the WebSocket channel emits so far: the provider's operations, its slots and
// the connections to them come with the provider (issue of the sync provider lifecycle).
Brevan::Brevan()
{
    registerStdStringMetaTypes();
}

} // namespace qm
