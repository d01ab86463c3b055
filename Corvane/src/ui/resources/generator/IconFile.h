// Icon files: one 32-bit image per size, the largest as PNG, the others as bitmaps.
#pragma once

#include <functional>
#include <vector>

#include <QByteArray>
#include <QImage>

namespace qmres {

// The icon file of the images drawn by draw(size). With a total size, the PNG entry is padded
// by a private chunk so that the file has exactly that many bytes; empty when it cannot.
QByteArray iconFile(const std::vector<int>& sizes, const std::function<QImage(int)>& draw, int totalSize = 0);

} // namespace qmres
