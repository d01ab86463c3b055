#include "Corvane/src/websocket/WebSocketManager.h"

#include <functional>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/BoundedJson.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/PushedItems.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "Corvane/src/websocket/PushEntry.h"

namespace qm {
namespace {

const char kAddMismatch[] = "Broadcast：fileId与本地文件id不一致，禁止添加";
const char kDeleteMismatch[] = "Broadcast：fileId与本地文件id不一致，禁止删除";

// Calls handle for each entry of "changeInfoList" that has the members, in order, until handle
// returns false.
void forEachEntry(const nlohmann::json& message, unsigned members, const std::function<bool(PushEntry&)>& handle)
{
    const auto list = message.find("changeInfoList");
    if (list == message.end() || !list->is_array()) {
        spdlog::error("broadcast without a change list: {}", message.value("operationType", std::string()));
        return;
    }
    for (const nlohmann::json& item : *list) {
        PushEntry entry;
        if (!item.is_object()) {
            spdlog::error("broadcast entry skipped: not an object");
            continue;
        }
        if (!entry.read(item, members))
            continue;
        if (!handle(entry))
            return;
    }
}

SyncTask taskOf(std::int32_t kind, const PushEntry& entry)
{
    SyncTask task;
    task.kind = kind;
    task.info = entry.info;
    task.sign = entry.sign;
    return task;
}

// The server path split at "/", empty pieces dropped.
std::vector<std::string> serverPieces(const std::string& serverPath)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= serverPath.size()) {
        size_t end = serverPath.find('/', start);
        if (end == std::string::npos)
            end = serverPath.size();
        if (end > start)
            pieces.push_back(serverPath.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A sync folder is one folder of the top level: "/" and a plain name.
bool isSyncFolderPath(const std::string& serverPath)
{
    const std::vector<std::string> pieces = serverPieces(serverPath);
    return pieces.size() == 1 && serverPath == "/" + pieces.front() && pieces.front() != "." && pieces.front() != ".."
        && pieces.front().find_first_of(std::string("\\:\0", 3)) == std::string::npos;
}

// The server changes are refused for items without a cloud identity.
bool refuseIdZero(const PushEntry& entry, const char* what)
{
    if (entry.info.fileId != 0)
        return false;
    spdlog::error("broadcast {} file id=0,file={}", what, entry.newFilePath);
    return true;
}

// The task of an entry for its new path, with the file name of that path; false, after the
// line, when the path is not inside a registered sync folder.
bool taskAtNewPath(std::int32_t kind, const PushEntry& entry, const char* noPathLine, SyncTask& task)
{
    task = taskOf(kind, entry);
    task.path = SyncDataStore::getInstance()->localPathFromServerPath(entry.newFilePath);
    if (task.path.empty()) {
        spdlog::error(noPathLine);
        return false;
    }
    task.info.filename = getFileName(task.path);
    return true;
}

// A new sync folder gets its tables and the window its folder list again; a path that is not
// one folder of the top level gets no tables (its item is still added as any other).
void addSyncFolderTables(const PushEntry& entry)
{
    if (!isSyncFolderPath(entry.newFilePath)) {
        spdlog::error("broadcast add sync folder refused: {}", entry.newFilePath);
        return;
    }
    const std::string root = SyncDataStore::getInstance()->getCachePath() + toBackslashes(entry.newFilePath);
    SyncDataStore::getInstance()->createSandboxTables(entry.info.fileId, root);
    NetworkManager::getInstance()->requestSyncFolderList();
}

// One local item per id: an add or a cover of an item that an earlier push deleted (a restore
// may bring it back), or that the engine holds at another path (its row there, and its
// placeholder), is older than what the engine knows and would make the item a second time;
// unless the last push about the item put it at this path (a rename pushed and not yet applied
// leaves the row at the old path). True, after one line, when the entry is dropped; else the
// entry is recorded.
bool lateForItem(const SyncTask& task, const char* what, bool restore)
{
    const std::int64_t id = task.info.fileId;
    std::string holder;
    const PushedItems::Place pushed = PushedItems::placeOf(id, task.path);
    const bool late = (pushed == PushedItems::Place::Deleted && !restore)
        || (pushed != PushedItems::Place::Here && SyncDataStore::getInstance()->idHeldElsewhere(id, task.path, holder)
            && pathExists(holder) && SyncFileHandler::getPlaceholderFileId(holder) == id);
    if (!late) {
        PushedItems::placed(id, task.path);
        return false;
    }
    spdlog::warn("broadcast {} dropped, a newer change of file id {} is known{}: {}", what, id,
                 holder.empty() ? std::string() : " (it is at " + holder + ")", task.path);
    return true;
}

// A rename or move sent late by the service: the item was deleted by a later push, or a later
// rename or move took it away from where this one puts it (the pushes came in reverse order).
// True, after one line, when the entry is dropped; else the entry is recorded.
bool lateMove(const SyncTask& task, const char* what)
{
    const std::int64_t id = task.info.fileId;
    const PushedItems::Place pushed = PushedItems::placeOf(id, task.secondPath);
    const bool late = pushed == PushedItems::Place::Deleted
        || (pushed == PushedItems::Place::Elsewhere && PushedItems::leftFrom(id, task.path));
    if (!late) {
        PushedItems::moved(id, task.secondPath, task.path);
        return false;
    }
    spdlog::warn("broadcast {} dropped, a newer change of file id {} is known: {} -> {}", what, id, task.secondPath,
                 task.path);
    return true;
}

// The local item a delete of the id at the path names: the placeholder of the id there, or where
// the last push put it (a rename pushed and not yet applied), else the id's placeholder with its
// row at another path (a rename the service made before the delete, its push late or lost). Empty
// when the engine holds no item of the id.
std::string itemToDelete(std::int64_t id, const std::string& path, PushedItems::Place pushed)
{
    if (SyncFileHandler::getPlaceholderFileId(path) == id || pushed == PushedItems::Place::Here)
        return path;
    std::string holder;
    if (SyncDataStore::getInstance()->idHeldElsewhere(id, path, holder) && pathExists(holder)
        && SyncFileHandler::getPlaceholderFileId(holder) == id)
        return holder;
    return {};
}

// Queues the delete of the item itemToDelete finds for the service's path, or logs the mismatch.
// An item found elsewhere takes the service's path along (task.secondPath), for the look that
// confirms the delete there.
void queueItemDelete(SyncTask& task, const std::string& path, PushedItems::Place pushed)
{
    task.path = path.empty() ? std::string() : itemToDelete(task.info.fileId, path, pushed);
    if (task.path.empty()) {
        spdlog::error(kDeleteMismatch);
        return;
    }
    if (task.path != path) {
        spdlog::info("broadcast delete of file id {} meets the item at {}: {}", task.info.fileId, task.path, path);
        task.secondPath = path;
    }
    SyncTaskQueue::push(task);
}

constexpr unsigned kItemMembers = PushEntry::NewPath | PushEntry::FileId | PushEntry::Type;

} // namespace

void WebSocketManager::onMessage(const std::string& payload)
{
    if (payload == "pong")
        return;
    spdlog::info("Broadcast: {}", payload);
    nlohmann::json message;
    try {
        message = qm::parseJson(payload);
    } catch (const nlohmann::json::parse_error& error) {
        spdlog::error("parse websocket msg failed {}", error.what());
        return;
    }
    const auto type = message.is_object() ? message.find("operationType") : message.end();
    if (!message.is_object() || type == message.end())
        return;
    if (!type->is_string()) {
        spdlog::error("broadcast operationType is not a text");
        return;
    }
    const std::string operation = type->get<std::string>();
    if (operation == "ADD" || operation == "RECYCLE")
        handleAdd(message, operation == "RECYCLE");
    else if (operation == "COVER")
        handleCover(message);
    else if (operation == "DELETE")
        handleDelete(message);
    else if (operation == "RENAME")
        handleRename(message);
    else if (operation == "MOVE")
        handleMove(message);
    else if (operation == "FLOW")
        emit SyncSpaceWindow::getInstance()->signalBroadcastFlow(message);
}

void WebSocketManager::handleAdd(const nlohmann::json& message, bool restore)
{
    constexpr unsigned members = kItemMembers | PushEntry::Size | PushEntry::Sign | PushEntry::Times;
    forEachEntry(message, members, [restore](PushEntry& entry) {
        if (refuseIdZero(entry, "add"))
            return true;
        if (entry.sign)
            addSyncFolderTables(entry);
        SyncTask task;
        if (!taskAtNewPath(SyncTaskKind::Add, entry, "broadcast add file absolute is null.", task))
            return true;
        if (!entry.sign && lateForItem(task, "add", restore))
            return true;
        if (pathExists(task.path)) {
            const std::int64_t localId = SyncFileHandler::getPlaceholderFileId(task.path);
            if (localId != 0 && localId != entry.info.fileId) {
                spdlog::error(kAddMismatch);
                return true;
            }
        }
        SyncTaskQueue::push(task);
        return true;
    });
}

void WebSocketManager::handleCover(const nlohmann::json& message)
{
    forEachEntry(message, kItemMembers | PushEntry::Size | PushEntry::Times, [](PushEntry& entry) {
        if (refuseIdZero(entry, "add"))
            return true;
        SyncTask task;
        if (taskAtNewPath(SyncTaskKind::Cover, entry, "broadcast cover file absolute is null.", task)
            && !lateForItem(task, "cover", false))
            SyncTaskQueue::push(task);
        return true;
    });
}

void WebSocketManager::handleDelete(const nlohmann::json& message)
{
    forEachEntry(message, kItemMembers | PushEntry::Sign, [this](PushEntry& entry) {
        if (refuseIdZero(entry, "delete"))
            return true;
        const std::string path = SyncDataStore::getInstance()->localPathFromServerPath(entry.newFilePath);
        const PushedItems::Place pushed = PushedItems::placeOf(entry.info.fileId, path);
        PushedItems::deleted(entry.info.fileId);
        SyncTask task = taskOf(SyncTaskKind::Delete, entry);
        if (entry.sign) {
            // After a deleted sync folder the rest of the message is not read.
            task.path = deleteSyncFolder(entry.newFilePath, entry.info.fileId);
            if (!task.path.empty())
                SyncTaskQueue::push(task);
            return task.path.empty();
        }
        queueItemDelete(task, path, pushed);
        return true;
    });
}

// A whole sync folder deleted on the server: the folder list is reloaded; a top-level folder
// with that id is deleted by a task (and the rest of the message dropped), a custom root of
// that name by the provider. The local path when a task is to delete it, else empty.
std::string WebSocketManager::deleteSyncFolder(const std::string& serverPath, std::int64_t fileId)
{
    NetworkManager::getInstance()->requestSyncFolderList();
    const std::vector<std::string> pieces = serverPieces(serverPath);
    if (pieces.size() != 1)
        return {};
    const std::wstring customRoot = WindowsShellExtensions().getSyncRootBySuffix(utf8ToWide(pieces.front()));
    if (!customRoot.empty()) {
        if (SyncDataStore::getInstance()->getSandboxId(wideToUtf8(customRoot)) != fileId)
            spdlog::error(kDeleteMismatch);
        else
            emit Brevan::getInstance()->signalDeleteCustomSyncDir(customRoot);
        return {};
    }
    const std::string path = SyncDataStore::getInstance()->localPathFromServerPath(serverPath);
    if (path.empty() || SyncDataStore::getInstance()->getSandboxId(path) == fileId)
        return path;
    spdlog::error(kDeleteMismatch);
    return {};
}

void WebSocketManager::handleRename(const nlohmann::json& message)
{
    handleRenameOrMove(message, false);
}

void WebSocketManager::handleMove(const nlohmann::json& message)
{
    handleRenameOrMove(message, true);
}

// Both paths must lie inside a sync root, and an item still at the old path must be the
// placeholder of the pushed file id: a server change never renames or moves a local file it
// does not own.
void WebSocketManager::handleRenameOrMove(const nlohmann::json& message, bool move)
{
    constexpr unsigned members = kItemMembers | PushEntry::OldPath | PushEntry::Size | PushEntry::Times;
    const char* what = move ? "move" : "rename";
    forEachEntry(message, members, [move, what](PushEntry& entry) {
        SyncTask task = taskOf(move ? SyncTaskKind::Move : SyncTaskKind::Rename, entry);
        task.secondPath = SyncDataStore::getInstance()->localPathFromServerPath(entry.oldFilePath);
        task.path = SyncDataStore::getInstance()->localPathFromServerPath(entry.newFilePath);
        if (task.path.empty() || task.secondPath.empty()) {
            spdlog::error("broadcast {} refused, a path is outside the sync folders: {} -> {}", what,
                          entry.oldFilePath, entry.newFilePath);
            return true;
        }
        if (pathExists(task.secondPath)) {
            const std::int64_t localId = SyncFileHandler::getPlaceholderFileId(task.secondPath);
            if (localId == 0 || localId != entry.info.fileId) {
                spdlog::error("broadcast {} refused, file id {} does not match {}", what, entry.info.fileId,
                              entry.oldFilePath);
                return true;
            }
        }
        if (move)
            task.info.filename = getFileName(task.path);
        if (!lateMove(task, what))
            SyncTaskQueue::push(task);
        return true;
    });
}

} // namespace qm
