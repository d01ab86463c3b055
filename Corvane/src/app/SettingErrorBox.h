// The warning box of a setting the program cannot use, caption "设置错误", without owner.
#pragma once

#include <string>

namespace qm {

// text: UTF-8.
void showSettingError(const std::string& text);

} // namespace qm
