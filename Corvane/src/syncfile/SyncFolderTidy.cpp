// Tidying the top level of the sync folder: shortcuts of sync folders that are gone, and items
// that are neither sync folders nor shortcuts.
#include <list>

#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/syncfile/VisibleEntries.h"

namespace qm {
namespace {

constexpr const char* kNotSupportedText = "不支持同步到云";
constexpr int kNotSupportedIcon = 103;

// Whether a root's last path component is the name.
bool namesRoot(const std::list<std::wstring>& roots, const std::wstring& name)
{
    // The component is the text after the last backslash. For "C:\Sync\Docs" it is "Docs". For a
    // root with no backslash, npos + 1 wraps to 0 and the whole root is compared.
    for (const std::wstring& root : roots)
        if (root.substr(root.find_last_of(L'\\') + 1) == name)
            return true;
    return false;
}

} // namespace

void SyncFileHandler::clearDirtyShortcuts()
{
    spdlog::info("Clear dirty shortcut.");
    std::list<std::wstring> roots;
    // Only the current user's roots count here, not those of every registered provider.
    WindowsShellExtensions().getCurrentUidSyncRootAbsolutePath(roots);
    spdlog::info("Current SyncRoot count: {}", roots.size());
    for (auto& entry : DirIterator(SyncDataStore::getInstance()->getCachePath())) {
        const std::string fileName = entry.name();
        const size_t dot = fileName.rfind('.');
        // Only names whose text after the last dot is exactly ".lnk" are looked at: "Docs.lnk"
        // gives the name "Docs", while "a.lnk.txt" and names without a dot are skipped.
        if (dot == std::string::npos || fileName.compare(dot, std::string::npos, ".lnk") != 0)
            continue;
        const std::string name = fileName.substr(0, dot);
        // The match is on the last component only, so a shortcut is kept when any root, wherever
        // it lies, ends in that name.
        if (namesRoot(roots, utf8ToWide(name)))
            continue;
        spdlog::info("删除无效快捷方式：{}", name);
        // A failed delete is logged and the walk goes on to the next entry.
        if (!deleteFile(entry.path()))
            spdlog::info("删除无效快捷方式失败：{},{}", name, "the file could not be deleted");
    }
}

void SyncFileHandler::markUnsupportedItems()
{
    const std::string cachePath = SyncDataStore::getInstance()->getCachePath();
    for (const std::string& name : visibleEntries(cachePath)) {
        const std::string path = cachePath + "\\" + name;
        // Shortcuts and items whose path has a sync folder id (not negative) are left alone; every
        // other visible top-level item gets the not-supported mark.
        if (isShellLink(path) || SyncDataStore::getInstance()->getSandboxId(path) >= 0)
            continue;
        CloudFiles::markNotSupported(path, 0, kNotSupportedText, kNotSupportedIcon);
    }
}

} // namespace qm
