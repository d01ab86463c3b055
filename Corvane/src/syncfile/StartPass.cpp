// The pass of a start over the sync roots: the cloud's tree listed, then the local items that
// are not in sync queued for upload.
#include "Corvane/src/store/OwnChangeTable.h"
#include "Corvane/src/syncfile/MadeItems.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {

void SyncFileHandler::passAtStart(const std::map<std::int64_t, std::string>& roots, bool watched)
{
    // What the pass makes is in sync as made: the scan after it reads only the other items.
    MadeItems made;
    made.setWatched(watched);
    fetchPlaceholders(roots, true, true, &made);
    // The uploads a kill cut off have met the listing: their versions are settled.
    OwnChangeTable::eraseUploadsLeftOpen();
    scanUnsyncedFiles(roots, &made);
}

} // namespace qm
