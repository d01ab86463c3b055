#include "Corvane/src/syncfile/GoneItems.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/BothSides.h"
#include "Corvane/src/syncfile/LocalItems.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

// Names compare as the file system of the sync root compares them: without regard to case.
QString nameKey(const std::string& name)
{
    return QString::fromStdString(name).toCaseFolded();
}

std::set<QString> nameKeys(const std::set<std::string>& names)
{
    std::set<QString> keys;
    for (const std::string& name : names)
        keys.insert(nameKey(name));
    return keys;
}

bool holdsName(const std::set<QString>& keys, const std::string& path)
{
    return keys.count(nameKey(getFileName(path))) != 0;
}

// Another placeholder of the id stands where its row does.
bool madeElsewhere(std::int64_t id, const std::string& path)
{
    std::string holder;
    return SyncDataStore::getInstance()->idHeldElsewhere(id, path, holder) &&
           SyncFileHandler::getPlaceholderFileId(holder) == id;
}

} // namespace

GoneItems::GoneItems(bool running) : whileRunning(running) {}

void GoneItems::seen(std::int64_t id)
{
    seenIds.insert(id);
}

// The local items of the folder that are absent from the listed names and are the service's
// placeholders: their rows name their ids, or the service listed their ids at another place in
// this fetch (it moved them; the listing made their rows there, and a placeholder of the id
// stands there). A placeholder whose id has no other one where its row stands is the user's
// rename or move not sent yet: it stays, to be sent.
std::vector<GoneItems::Gone> GoneItems::absentFrom(const std::string& folder, const std::set<std::string>& names,
                                                   const std::vector<std::string>& roots) const
{
    const std::set<QString> listed = nameKeys(names);
    std::vector<Gone> absent;
    for (const std::string& path : folderEntries(folder)) {
        if (holdsName(listed, path))
            continue;
        DiskFacts disk;
        disk.exists = true;
        disk.placeholderId = SyncFileHandler::getPlaceholderFileId(path);
        if (disk.placeholderId <= 0)
            continue;
        const SandboxObject row = SyncDataStore::getFileRecord(path, roots);
        ServiceFacts service;
        service.state = ServiceFacts::State::Absent;
        // Only the start's pass lists every folder before it removes anything.
        service.listedElsewhere = !whileRunning && row.id != disk.placeholderId &&
                                  seenIds.count(disk.placeholderId) != 0 && madeElsewhere(disk.placeholderId, path);
        if (decide(Intent::Meet, row, disk, service) != Action::RemoveHere)
            continue;
        absent.push_back({path, SyncDataStore::sandboxRootAmong(roots, path), disk.placeholderId, isDirectory(path) ? 1 : 0});
    }
    return absent;
}

void GoneItems::folderListed(const std::string& folder, const std::set<std::string>& names,
                             const std::vector<std::string>& roots,
                             const std::function<bool(std::set<std::string>&)>& listAgain)
{
    const std::vector<Gone> absent = absentFrom(folder, names, roots);
    std::set<std::string> again;
    if (absent.empty() || !listAgain(again))
        return;
    const std::set<QString> listedAgain = nameKeys(again);
    for (const Gone& item : absent)
        if (!holdsName(listedAgain, item.path))
            gone.push_back(item);
}

std::vector<GoneItems::Gone> GoneItems::ofRoot(const std::string& root) const
{
    std::vector<Gone> items;
    for (const Gone& item : gone)
        if (item.root == root)
            items.push_back(item);
    return items;
}

void GoneItems::apply()
{
    std::set<std::string> roots;
    for (const Gone& item : gone)
        roots.insert(item.root);
    SyncDataStore* store = SyncDataStore::getInstance();
    const char* const listing = whileRunning ? "Listing after the push channel came back" : "Listing at start";
    for (const std::string& root : roots) {
        const std::vector<Gone> items = ofRoot(root);
        if (items.empty())
            continue;
        std::int64_t removing = 0;
        for (const Gone& item : items)
            removing += store->countFileRecords(root, item.path);
        const std::int64_t total = store->countFileRecords(root, root);
        if ((!whileRunning && store->tablesRemade(root)) || total <= 0 || removing * 2 > total) {
            spdlog::warn("{}: {} of {} items of {} are no longer on the server; nothing is removed.", listing,
                         removing, total, root);
            continue;
        }
        for (const Gone& item : items) {
            spdlog::info("{}: no longer on the server at this place, removed as a delete. id={},path={}", listing,
                         item.id, item.path);
            SyncTask task;
            task.kind = SyncTaskKind::Delete;
            task.path = item.path;
            task.info.fileId = item.id;
            task.info.type = item.type;
            SyncTaskQueue::push(task);
        }
    }
}

} // namespace qm
