// Look-ups in the host configuration ("allHostConfig" of the host configuration database named
// by the brevanConfig value "hostConfigDbPath"), looked up on every call (a file that has had no
// commit since answers with the value read before, see CommittedValues.h).
#pragma once

#include <string>
#include <utility>

// Status 0 and the domain at selectDomain + offset; -1 and empty text when that index lies
// outside backupDomain; -2 and empty text when the configuration cannot be read.
std::pair<int, std::string> peekHostDomain(int offset);
// The address interfaceapi[group][apiName]; empty when there is none.
std::string peekHostApiByName(const std::string& group, const std::string& apiName);
