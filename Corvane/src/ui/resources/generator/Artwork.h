// The pictures of the bundle, drawn here from simple shapes so that every run of the
// generator gives the same bytes.
#pragma once

#include <QImage>
#include <QString>

namespace qmres {

// A transparent picture of the given size with the shape its file name stands for.
QImage drawPicture(const QString& name, int width, int height);

// The program logo at a square size (the icon files).
QImage drawLogo(int size);

} // namespace qmres
