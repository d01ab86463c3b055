// getSystemDesktopPath, getSystemDocumentsPath and getSystemDownloadsPath: the user's folders.
#include <string>

#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"
#include "sdk/sysinfo/ExportText.h"

namespace {

// The folder's path, or empty text when the system cannot give it.
std::wstring getKnownFolderPath(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr)
        folder = path;
    CoTaskMemFree(path);
    return folder;
}

char* folderText(const char* name, REFKNOWNFOLDERID id)
{
    qm::sdk::logEntry(name);
    return qm::sdk::newText(wideToUtf8(getKnownFolderPath(id)));
}

} // namespace

char* getSystemDesktopPath()
{
    return folderText("getSystemDesktopPath", FOLDERID_Desktop);
}

char* getSystemDocumentsPath()
{
    return folderText("getSystemDocumentsPath", FOLDERID_Documents);
}

char* getSystemDownloadsPath()
{
    return folderText("getSystemDownloadsPath", FOLDERID_Downloads);
}
