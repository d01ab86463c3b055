// The processor's identification: EAX, EBX, ECX and EDX of leaf 1 as 32 lower-case hex digits.
// Writes its signature line to the log like an export.
#pragma once

#include <string>

namespace qm::sdk {

std::string getCPUID();

} // namespace qm::sdk
