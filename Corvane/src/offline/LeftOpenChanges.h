// The engine's own changes a kill left open, taken up at start before the change journal's pass
// and the listing: a delete the service asked for and the disk still shows is finished, a
// dehydration after a newer version's metadata is done, a partial copy of a move across drives
// is taken away; renames and moves are otherwise left as the disk shows them (the listing
// puts the service's item at its place). Each row is then finished.
#pragma once

namespace qm {

void finishLeftOpenChanges();

} // namespace qm
