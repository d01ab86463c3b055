// The pass of a start over the sync roots: the cloud's tree listed, then what waited for the
// listing, then the local items that are not in sync queued for upload.
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/OwnChangeTable.h"
#include "Corvane/src/syncfile/MadeItems.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {

void SyncFileHandler::passAtStart(const std::map<std::int64_t, std::string>& roots, bool watched,
                                  const HeldDeletions* held, const std::function<void()>& afterListing)
{
    // What the pass makes is in sync as made: the scan after it reads only the other items.
    MadeItems made;
    made.setWatched(watched);
    fetchPlaceholders(roots, true, true, &made, held);
    // The uploads a kill cut off have met the listing: their versions are settled.
    OwnChangeTable::eraseUploadsLeftOpen();
    if (afterListing)
        afterListing();
    // A stop during the pass ends it here.
    if (!cancelFetchPlaceholders.load())
        scanUnsyncedFiles(roots, &made);
}

} // namespace qm
