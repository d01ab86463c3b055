// The files of the sync program's image bundle: resource path and pixel size.
#pragma once

#include <vector>

#include <QString>

namespace qmres {

struct ResourceFile {
    QString path; // inside the bundle, without ":/" ("png/close.png")
    int width;    // an icon file holds the nine icon sizes; width and height are 0
    int height;
};

const std::vector<ResourceFile>& resourceFiles();

// The square sizes every icon file holds, smallest first.
const std::vector<int>& iconSizes();

} // namespace qmres
