// Decides what a local file-system change means for the cloud side. Other threads only post
// events and the engine's own changes (OwnChange.h); all state lives in jobs of one strand.
#pragma once

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "Corvane/src/changes/OwnChangeEvents.h"
#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/thread/RepeatingTimer.h"

namespace qm {

class SyncFileChangeHandler {
public:
    // Created on first use, never destroyed.
    static SyncFileChangeHandler* getInstance();

    // Runs the handler's event loop on the calling thread.
    void run();
    // Hands a change over to the handler's strand.
    void postEvent(const FileChangeEvent& event);
    // The engine begins a change of its own (OwnChange calls these): the events it causes are
    // not sent back to the server.
    void ownChangeBegun(OwnChangeEvents::Intent intent);
    void ownChangeDone(std::uint64_t number);
    // The service has the item of oldPath at newPath now (its own rename or move, or the
    // user's move it confirmed): the uploads queued or waiting for the item and below it follow
    // it there, and what below a folder holds a change the service does not have goes up
    // under the new path.
    void followNewPath(const std::string& oldPath, const std::string& newPath);

private:
    using Clock = std::chrono::steady_clock;
    using Strand = asio::strand<asio::io_context::executor_type>;

    SyncFileChangeHandler();

    // Jobs; each runs on the strand.
    void handleFileChange(const FileChangeEvent& event);
    void onRemoved(const FileChangeEvent& event);
    void onAdded(const FileChangeEvent& event);
    void pairMove(const FileChangeEvent& event);
    bool isPairedMove(const FileChangeEvent& event) const;
    void flushRemovals();
    // A file added without its data on the disk (a second name of a placeholder never downloaded,
    // `cp -al`): while its data is fetched, it may be the only local name left of a removed one.
    void noteNameWithoutData(const FileChangeEvent& added);
    // The removed paths whose file has another name here still waiting for its data: their
    // delete, and the delete of a folder above them, waits until the data is on the disk or that
    // name is gone, so the service's copy is never deleted while it is the only one.
    std::vector<std::string> removalsWaitingForData();
    // Whether an item moved out of the removed path has not reached the service yet: the delete
    // of the path would take it with it, so it waits until the move has gone.
    bool movesOutWait(const std::string& removed);
    void flushMoves();
    // The renames whose new name a synced item of another id held, planned and sent together.
    void flushRenamePlan();
    void onRenamedFile(const FileChangeEvent& event);
    void checkPendingRenames();
    void collectChange(const std::string& path);
    void expandFolder(const std::string& folder, std::vector<std::string>& list);
    void processBatch(const std::vector<std::string>& list);
    // A file's upload wait: where it ends (following a rename or move of the item or a folder
    // above it), and when it began.
    struct WaitingUpload {
        std::string path;
        Clock::time_point since;
    };
    void scheduleUpload(const std::string& path);
    void armUploadWait(const std::shared_ptr<WaitingUpload>& waiting, Clock::duration delay);
    void onUploadTimer(const std::shared_ptr<WaitingUpload>& waiting, const std::error_code& error);
    // The user's rename, whose old name came just before: its uploads follow it. (A move's
    // follow the service's confirmation, see followNewPath.)
    void followRename(const FileChangeEvent& newName);
    void uploadsFollow(const std::string& oldPath, const std::string& newPath, bool walkFolder);
    void queueUnsentBelow(const std::string& folder);

    // Arms a 2-second wait whose completion runs the job on the strand; a cancelled wait runs
    // nothing.
    void armFlush(asio::steady_timer& timer, void (SyncFileChangeHandler::*job)());

    asio::io_context ioContext;
    Strand strand;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work;
    RepeatingTimer renameTimer;
    asio::steady_timer removalTimer;
    asio::steady_timer moveTimer;
    asio::steady_timer renamePlanTimer;
    std::list<FileChangeEvent> pendingRenames;
    std::list<FileChangeEvent> removals;
    std::map<std::int64_t, std::string> namesWithoutData; // file id -> a name added without its data
    std::set<std::string> waitingRemovals;                 // removed paths whose delete waits for data
    std::set<std::string> removalsAfterMoves;              // removed paths whose delete waits for moves out
    std::list<FileChangeEvent> moves;
    std::list<std::pair<FileChangeEvent, FileChangeEvent>> plannedRenames; // old name, new name
    std::set<std::string> lastBatch;
    Clock::time_point lastBatchTime{};
    OwnChangeEvents ownChanges;
    // Paths whose upload wait runs (later changes join it), each with its wait.
    std::map<std::string, std::shared_ptr<WaitingUpload>> waitingUploads;
    FileChangeEvent oldName;  // the last old name of a rename (action 4)
};

} // namespace qm
