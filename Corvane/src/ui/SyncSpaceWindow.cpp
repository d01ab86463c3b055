#include "Corvane/src/ui/SyncSpaceWindow.h"

#include "Corvane/src/model/MetaTypes.h"

// Only the signal the WebSocket channel emits so far: the window's content, its slots and its
// first requests come with the signal station that creates it (issue of the signal station
// and application-pipe commands).
SyncSpaceWindow::SyncSpaceWindow()
{
    registerJsonMetaType();
}
