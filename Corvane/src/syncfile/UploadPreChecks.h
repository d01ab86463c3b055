// What an upload looks at before anything goes out: an item already sent as it is, one gone
// since, or a placeholder whose data is not on the disk is never sent. An item whose earlier
// upload's follow-up waits (UploadsToFinish) is neither sent nor gone: the follow-up is done.
#pragma once

#include <string>

namespace qm {

// A placeholder whose data is not all on the disk (dehydrated, or a hydration cut short): what
// the disk holds is not the user's, and it is never uploaded. One line names it.
bool isUnfilledPlaceholder(const std::string& path);

// Whether the service already holds what the item at the path is: an in-sync placeholder whose
// row carries its identity and, for a file, the size and write time last sent. Such an item is
// not uploaded again; one debug line names it.
bool alreadySent(const std::string& path);

// Whether nothing is there to send: the item was removed (a build's short-lived file), or
// renamed with a folder whose new path the queue follows. That is no failure; one debug line
// names it. An item whose name the platform refuses counts too, after reportRefusedName told
// the user once.
bool goneBeforeUpload(const std::string& path);

} // namespace qm
