// A configuration value as wide text; empty when it cannot be read.
#pragma once

#include <string>

namespace shellreg {

std::wstring configText(const std::string& key);

} // namespace shellreg
