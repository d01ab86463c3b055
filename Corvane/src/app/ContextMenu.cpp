// The Explorer context menu, as the signal station offers and runs it over the application pipe.
#include "Corvane/src/app/SignalStation.h"

#include <list>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/StringUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/ui/common/QtPathPair.h"

namespace qm {

namespace {

// The ids 0, 1 and 2 in these lines are the ids runMenuCommand answers to.
const wchar_t* const kKeepOfflineItem = L"MENU_ITEM:0:e:保持离线可用\n";
const wchar_t* const kFreeUpSpaceItem = L"MENU_ITEM:1:e:不占用电脑空间\n";
const wchar_t* const kSyncFolderItem = L"MENU_ITEM:2:e:同步该文件夹\n";

// A ".." piece could lead out of the root the text seems to lie in.
bool climbsUp(const std::wstring& path)
{
    // Wrapping lets a ".." at either end be found, so "..\x" becomes "\..\x\" and matches.
    const std::wstring wrapped = L"\\" + path + L"\\";
    return wrapped.find(L"\\..\\") != std::wstring::npos || wrapped.find(L"/../") != std::wstring::npos;
}

bool liesInRoot(const std::wstring& root, const std::wstring& path)
{
    // The root itself counts as inside. Any other path must have no ".." piece and be a sub path.
    if (path == root)
        return true;
    return !climbsUp(path) && isSubPathOf(wideToUtf8(root), wideToUtf8(path));
}

std::list<std::wstring> currentUserRoots()
{
    std::list<std::wstring> roots;
    // The roots are read once per call and reused for every selected path.
    WindowsShellExtensions().getCurrentUidSyncRootAbsolutePath(roots);
    return roots;
}

bool liesInAnyRoot(const std::list<std::wstring>& roots, const QString& path)
{
    const std::wstring wide = wideOf(path);
    for (const std::wstring& root : roots) {
        if (liesInRoot(root, wide))
            return true;
    }
    return false;
}

} // namespace

bool SignalStation::isInCurrentUserSyncRoot(QStringList paths)
{
    const std::list<std::wstring> roots = currentUserRoots();
    for (const QString& path : paths) {
        if (liesInAnyRoot(roots, path))
            return true;
    }
    return false;
}

void SignalStation::replyMenuItems(HANDLE pipe, const std::wstring& pathList)
{
    // Nothing is offered while not synchronising, but the END line is always written so the client
    // knows the list is over.
    if (Brevan::getInstance()->isSynchronising()) {
        const QStringList paths = splitPathList(pathList);
        if (isInCurrentUserSyncRoot(paths)) {
            PipeMessenger::writeMessage(pipe, kKeepOfflineItem);
            PipeMessenger::writeMessage(pipe, kFreeUpSpaceItem);
        } else if (paths.size() == 1 && offersSyncFolderItem(paths.first())) {
            PipeMessenger::writeMessage(pipe, kSyncFolderItem);
        }
    }
    PipeMessenger::writeMessage(pipe, L"GET_MENU_ITEMS:END\n");
}

// A visible folder outside every sync root, not under the text of the cache path.
bool SignalStation::offersSyncFolderItem(const QString& path)
{
    const std::string utf8 = path.toStdString();
    if (climbsUp(wideOf(path)) || SyncFileHandler::isInSyncRoot(utf8) || isHiddenPath(utf8) || !isDirectory(utf8))
        return false;
    const std::wstring cachePath = utf8ToWide(SyncDataStore::getInstance()->getCachePath());
    // This is a text prefix test. With cache path C:\Sync, the folder C:\Sync2 also starts with
    // it, so it gets no item.
    return utf8ToWide(toBackslashes(utf8)).rfind(cachePath, 0) != 0;
}

// "MENU_COMMAND:id:paths". Keeping offline and freeing space act only on the selected items
// that lie in the current user's sync roots.
void SignalStation::runMenuCommand(const std::wstring& line)
{
    std::wstring id, pathList;
    // A line that does not split into an id and paths is dropped without an answer.
    if (!StringUtil::extractChunks(line, id, pathList))
        return;
    const QStringList paths = splitPathList(pathList);
    if (paths.isEmpty()) {
        spdlog::error("menu selected path is null.");
        return;
    }
    const std::list<std::wstring> roots = currentUserRoots();
    // In a mixed selection, ids 0 and 1 act only on the items inside the roots; when none lie
    // there, nothing runs.
    QStringList ownPaths;
    for (const QString& path : paths) {
        if (liesInAnyRoot(roots, path))
            ownPaths.append(path);
    }
    if (id == L"0" && !ownPaths.isEmpty())
        keepOfflineAvailable(ownPaths);
    if (id == L"1" && !ownPaths.isEmpty())
        freeUpSpace(ownPaths);
    // Id 2 takes the first path unfiltered; syncCustomDir makes its own checks on it.
    if (id == L"2")
        syncCustomDir(paths.first());
}

} // namespace qm
