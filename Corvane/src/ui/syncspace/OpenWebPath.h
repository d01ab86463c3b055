// The web page of the sync space: base + "/SynchronousSpace/main?synchronousSpacePath=" + path
// + "&pcToken=" + the login token. The address carries the token: it is never logged.
#pragma once

#include <string>

#include <QString>
#include <QUrl>

namespace qm {

// The page's address: a base ending in "/a" loses those two characters, the token loses every
// "Bearer ", and both values are percent-encoded, so the page reads back exactly the path and
// the token. Invalid (and not opened) when the base is empty or not an address.
QUrl syncSpaceAddress(const QString& base, const QString& path, const std::string& token);

// Opens the page at the address in the desktop's browser (the URL handler of the windows).
// False with one log line, naming neither the path nor the token, when there is nothing to open.
bool openSyncSpacePage(const QString& base, const QString& path);

} // namespace qm

// The page at a web path, on the base of the login value "host".
void openWebPath(const QString& webPath);
