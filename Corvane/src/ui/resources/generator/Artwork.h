// The pictures of the bundle, drawn from the icon theme's symbols and the shapes of Shapes.h,
// so that every run of the generator gives the same bytes.
#pragma once

#include <QImage>
#include <QString>

namespace qmres {

// A transparent picture of the given size showing what its file name stands for.
QImage drawPicture(const QString& path, int width, int height);

// The program logo at a square size (the icon files).
QImage drawLogo(int size);

} // namespace qmres
