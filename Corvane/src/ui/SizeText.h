// Byte counts as the windows show them: "1023B", "1.50KB", "953.67MB".
#pragma once

#include <QString>

namespace qm {

QString sizeText(qint64 bytes);

} // namespace qm
