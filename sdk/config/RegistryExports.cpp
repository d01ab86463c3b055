// The outer client's values under its product key: the user's (64-bit view, written here)
// and the machine's (32-bit view, written by the installer).
#include <cstdlib>
#include <cstring>
#include <string>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"

using qm::sdk::text;

namespace {

// Converts the UTF-8 name to UTF-16, reads it under the product key in the given registry view,
// and returns the value's text as a strdup copy in UTF-8 for the caller to free.
char* readProductValue(HKEY root, const char* name, REGSAM view)
{
    const RegValueText value =
        getRegValueText(root, utf8ToWide(kOuterClientRegKey), utf8ToWide(text(name)), view);
    return ::strdup(wideToUtf8(value.text).c_str());
}

} // namespace

char* getValueFromReg(const char* name)
{
    qm::sdk::logEntry("getValueFromReg");
    // The user's value is read through the 64-bit view.
    return readProductValue(HKEY_CURRENT_USER, name, KEY_WOW64_64KEY);
}

char* getValueFromLocalMachineReg(const char* name)
{
    qm::sdk::logEntry("getValueFromLocalMachineReg");
    return readProductValue(HKEY_LOCAL_MACHINE, name, KEY_WOW64_32KEY);
}

int setValueFromReg(const char* name, const char* value)
{
    qm::sdk::logEntry("setValueFromReg");
    // The value is always written as REG_SZ text, whatever type it had before.
    const RegValueText written{REG_SZ, utf8ToWide(text(value))};
    // 0 when the write succeeds, -1 when it fails.
    return setRegValueText(HKEY_CURRENT_USER, utf8ToWide(kOuterClientRegKey), utf8ToWide(text(name)), written) ? 0
                                                                                                             : -1;
}
