// The records of the machine's services, in the machine root's "services.json", and the
// journal of requests, "services-journal.jsonl" (one JSON object a line). A record:
//   "state": 1..7, "checkPoint", "waitHint" (ms), "exitCode" (the Win32 exit code),
//   "dependents": names of the services that depend on this one, "processId",
//   "displayName";
// and the scripted behaviour:
//   "startPolls" / "stopPolls": how many status queries a start or stop stays pending
//     (default 0; -1: it never ends, and its check point does not grow),
//   "startError": a start request fails with this error code,
//   "startExitCode": a start ends stopped with this exit code instead of running,
//   "command": a Linux program and its arguments ([path, ...]) that a start runs, with the
//     start arguments appended; a stop ends it.
// While pending, "pendingPolls" counts down and "settlesTo" is the state that follows.
// Readers and writers of other processes are kept apart by a file lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

// Runs the change on every record (an object of records by service name) under the lock and
// writes the result back when the change returns true. False when the records cannot be read
// or written.
bool changeServiceRecords(const std::function<bool(nlohmann::json& services)>& change);
nlohmann::json readServiceRecords();
// Sets one record (a seeding tool and tests use it).
bool putServiceRecord(const std::string& name, const nlohmann::json& record);

// The record's name in the records, found without regard to letter case; empty when none.
std::string findServiceName(const nlohmann::json& services, const std::string& name);

void journalServiceRequest(const nlohmann::json& entry);
std::vector<nlohmann::json> readServiceJournal();

} // namespace standin
