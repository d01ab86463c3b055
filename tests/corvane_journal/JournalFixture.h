// A machine whose drive C has a change journal, a sync folder "Docs" with its tables, the
// user's recycle bin folder and a first-use time stamp; changes are recorded into the journal
// as the file system would have written them while the program was not running.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Corvane/src/journal/UsnVolumeJournal.h"
#include "tests/support/TestMachine.h"

namespace journaltest {

inline const std::string kCache = "C:\\Users\\u\\Sync";
inline const std::string kDocs = "C:\\Users\\u\\Sync\\Docs";

std::int64_t nowFileTime();
void setFirstUseText(const std::wstring& text);
void setFirstUseNow();
std::string recycleBin();

// Changes through the journal recorder; each must succeed.
void mkdir(const std::string& path);
void write(const std::string& path, const std::string& content = "x");
void move(const std::string& from, const std::string& to);
void remove(const std::string& path);

// What the reader keeps for the folder: relative path of each record ("sub\name") -> reasons
// of that file's records or'ed together.
std::map<std::string, std::uint32_t> keptRecords(const std::string& folder = kDocs);

class JournalTest : public qmtest::MachineTest {
protected:
    void SetUp() override;
};

} // namespace journaltest
