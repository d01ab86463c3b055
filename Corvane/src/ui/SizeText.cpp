#include "Corvane/src/ui/SizeText.h"

#include <cmath>

namespace qm {

// The unit is chosen before the rounding: 1048575 bytes are "1024.00KB".
QString sizeText(qint64 bytes)
{
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    if (bytes < 1024)
        return QString::number(bytes) + "B";
    const double value = static_cast<double>(bytes);
    int exponent = static_cast<int>(std::log(value) / std::log(1024.0));
    exponent = std::min(exponent, 8);
    return QString::number(value / std::pow(1024.0, exponent), 'f', 2) + kUnits[exponent];
}

} // namespace qm
