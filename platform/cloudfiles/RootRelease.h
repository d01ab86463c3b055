// What becomes of a sync root's items when the root is unregistered.
#pragma once

#include <string>

namespace standin {

// Walks the folder (a root just unregistered) depth first: hydrated files become plain files
// with their data, fully populated folders plain folders, dehydrated files are deleted, and
// folders still awaiting population are deleted when nothing is left in them (else they become
// plain folders, so that no data of the user's goes with them). An item that can be neither
// reverted nor deleted is logged and skipped. Links are not followed.
void releasePlaceholders(const std::string& rootLinuxPath);

// Makes the item (a folder with everything in it) plain items that keep their data: what leaves
// its sync root with all its data is a placeholder no more. Links are not followed.
void revertPlaceholders(const std::string& linuxPath);

} // namespace standin
