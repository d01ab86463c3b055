// The icon images of the rows of the search and history tables, under ":/png/file/".
#pragma once

#include <QString>

// The icon for the suffix of the path's file name (after its last "."), case-insensitive;
// "unknown.png" for an unknown suffix or none.
QString getFileIconBySuffix(const QString& path);
// "type-folder.png" whatever the path.
QString getFolderIcon(const QString& path);
