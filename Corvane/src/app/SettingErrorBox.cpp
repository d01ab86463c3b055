/*
 * Converts the UTF-8 text to wide characters and shows it in an ownerless warning box.
 */
#include "Corvane/src/app/SettingErrorBox.h"

#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"

namespace qm {

void showSettingError(const std::string& text)
{
    MessageBoxW(nullptr, utf8ToWide(text).c_str(), utf8ToWide("设置错误").c_str(), MB_ICONWARNING);
}

} // namespace qm
