// The two task lists and their mutexes, shared by the queue operations and the task's own.
#pragma once

#include <deque>
#include <mutex>

#include "Corvane/src/model/SyncTask.h"

struct TaskLists {
    std::mutex queueMutex;
    std::deque<SyncTask> queue;
    std::mutex failedMutex;
    std::deque<SyncTask> failed;
};

// Created before main and never destroyed.
TaskLists& taskLists();

// Same kind and byte-wise equal path.
bool sameTask(const SyncTask& a, const SyncTask& b);
