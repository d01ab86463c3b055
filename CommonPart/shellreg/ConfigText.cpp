#include "CommonPart/shellreg/ConfigText.h"

#include <memory>

#include "CommonPart/database/ConfigValues.h"

namespace shellreg {

std::wstring configText(const std::string& key)
{
    std::unique_ptr<wchar_t[]> value(getConfigValueW(key.c_str()));
    return value ? std::wstring(value.get()) : std::wstring();
}

} // namespace shellreg
