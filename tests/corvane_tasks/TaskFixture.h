// What the task lists' tests share: a task made of its facts, and the Qt application the lists'
// signals need.
#pragma once

#include <cstdint>
#include <string>

#include <QCoreApplication>

#include "Corvane/src/model/SyncTask.h"

namespace qmtest {

inline SyncTask makeTask(int kind, const std::string& path, const std::string& secondPath = {}, std::int64_t id = 1)
{
    SyncTask task;
    task.kind = kind;
    task.path = path;
    task.secondPath = secondPath;
    task.info.fileId = id;
    return task;
}

inline void makeTaskApplication()
{
    static int argc = 1;
    static char name[] = "test_corvane_tasks";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

} // namespace qmtest
