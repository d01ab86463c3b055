// getComputerName, getMacAddress, getUniqueDevID and getProcessIdByName: names and ids of this
// machine and its processes.
#include <string>

#include "CommonPart/shellreg/ShellExtensionInstaller.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"
#include "sdk/sysinfo/ExportText.h"

char* getComputerName()
{
    qm::sdk::logEntry("getComputerName");
    WCHAR name[16];
    for (int i = 0; i < 8; ++i)
        name[i] = 0;
    DWORD size = 16;
    if (!GetComputerNameW(name, &size))
        name[0] = 0;
    name[15] = 0;
    return qm::sdk::newText(wideToUtf8(name));
}

// Not a network address: a new GUID per call, which the outer client keeps as its identifier.
char* getMacAddress()
{
    qm::sdk::logEntry("getMacAddress");
    GUID guid{};
    WCHAR text[39] = {};
    if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 39) == 0)
        return nullptr;
    return qm::sdk::newText(wideToUtf8(text));
}

char* getUniqueDevID()
{
    qm::sdk::logEntry("getUniqueDevID");
    return nullptr;
}

int getProcessIdByName(const char* fileName)
{
    qm::sdk::logEntry("getProcessIdByName", {fileName});
    const std::wstring name = utf8ToWide(qm::sdk::text(fileName));
    if (name.empty())
        return 0;
    ShellExtensionInstaller installer;
    return static_cast<int>(installer.findProcessIdByName(name));
}
