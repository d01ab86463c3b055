// The two task lists and their mutexes, shared by the queue operations and the task's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Corvane/src/model/SyncTask.h"

struct TaskLists {
    std::mutex queueMutex;
    std::deque<SyncTask> queue;
    // Guarded by queueMutex. Tasks are numbered in the order they were appended (from 0); the
    // queue holds the last queue.size() of them, as tasks only leave it at its head.
    std::uint64_t appended = 0;
    // One more than the number of the last task appended that is not an upload (0: none).
    std::uint64_t afterLastOther = 0;
    // The number of the last upload appended for each path since the queue was last empty.
    std::unordered_map<std::string, std::uint64_t> lastUploads;

    std::mutex failedMutex;
    std::deque<SyncTask> failed;
};

// Created before main and never destroyed.
TaskLists& taskLists();

// The path the window shows for the task: the old path of a rename or move, else its path.
const std::string& shownPath(const SyncTask& task);

// Same kind and byte-wise equal path.
bool sameTask(const SyncTask& a, const SyncTask& b);

// Appends the task to the queue, or leaves an upload out when an upload of its path already
// waits behind the head (which may be running) with nothing but uploads after it: that one
// sends whatever the file holds when it comes up, so the order of what is sent stays. True
// when the task was appended. The caller holds the queue mutex.
bool appendOrMerge(TaskLists& lists, const SyncTask& task);
// Takes the head task off; the caller holds the queue mutex.
void removeHead(TaskLists& lists);
// Gives the uploads of the item at oldPath and below it the paths they have under newPath;
// the caller holds the list's mutex. The number of tasks changed.
std::size_t followNewPath(std::deque<SyncTask>& tasks, const std::string& oldPath, const std::string& newPath);
