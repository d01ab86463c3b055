// Lets another area of the stand-in act before ReadFile reads a file's data: the cloud-files
// stand-in hydrates a dehydrated placeholder there, as the platform does on a read, and reports
// its failure as the read's error.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace standin {

// ERROR_SUCCESS to go on reading, else the error the read reports.
using ReadGate = DWORD (*)(int fd, const std::string& linuxPath);

void setReadGate(ReadGate gate);
DWORD passReadGate(int fd, const std::string& linuxPath);

} // namespace standin
