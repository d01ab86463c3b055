/*
 * Helpers that prepare drive C for the journal tests and read back what the volume journal keeps.
 * Changes go through the recorder on drive C. The first-use stamp is written as text into the
 * current user's registry. keptRecords runs the journal's enumerate-then-filter pass for a folder
 * and maps each kept record to its relative path. SetUp creates the journal before any folder, so
 * the folder changes are recorded. It then makes parents before children, the user's recycle bin
 * folder, the sync tables for Docs, and a stamp of "1".
 */
#include "tests/corvane_journal/JournalFixture.h"

#include <gtest/gtest.h>

#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/journal/ChangeRecorder.h"
#include "platform/system/SystemTime.h"

namespace journaltest {

using standin::ChangeRecorder;

std::int64_t nowFileTime()
{
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    // The FILETIME is split into two 32-bit halves. Shifting the high half left by 32 and OR-ing
    // the low half gives one 64-bit tick count.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

void setFirstUseText(const std::wstring& text)
{
    ASSERT_TRUE(setRegValue(HKEY_CURRENT_USER, L"SOFTWARE\\Halvory", L"OmbrixTimeStamp", REG_SZ, text));
}

void setFirstUseNow()
{
    // The stamp is stored as the decimal text of that tick count.
    setFirstUseText(utf8ToWide(std::to_string(nowFileTime())));
}

std::string recycleBin()
{
    // The recycle bin folder is per user, named by the current user's SID under C:\$Recycle.Bin.
    return "C:\\$Recycle.Bin\\" + wideToUtf8(WindowsShellExtensions().getCurrentUserSid());
}

void mkdir(const std::string& path)
{
    ASSERT_TRUE(ChangeRecorder::createFolder(utf8ToWide(path))) << path;
}

void write(const std::string& path, const std::string& content)
{
    ASSERT_TRUE(ChangeRecorder::writeFile(utf8ToWide(path), content)) << path;
}

void move(const std::string& from, const std::string& to)
{
    ASSERT_TRUE(ChangeRecorder::moveItem(utf8ToWide(from), utf8ToWide(to))) << from;
}

void remove(const std::string& path)
{
    ASSERT_TRUE(ChangeRecorder::deleteItem(utf8ToWide(path))) << path;
}

std::map<std::string, std::uint32_t> keptRecords(const std::string& folder)
{
    UsnVolumeJournal journal(folder[0]);
    journal.setFolder(folder);
    // Deleted records must be enumerated before filterRecords narrows them to the folder;
    // records() then holds only what survived.
    journal.enumDeletedRecords();
    journal.filterRecords();
    std::map<std::string, std::uint32_t> kept;
    for (const auto& [ref, records] : journal.records()) {
        std::wstring relative;
        // Records are grouped by reference, and each group's relative folder is built once for all
        // its names.
        journal.buildRelativeDir(relative, ref);
        for (const UsnRecordInfo& record : records) {
            const std::u16string name = record.name();
            // A path seen in several records gets their reason bits OR-ed together; a new map
            // entry starts at 0.
            kept[wideToUtf8(relative + std::wstring(name.begin(), name.end()))] |= record.reason;
        }
    }
    return kept;
}

void JournalTest::SetUp()
{
    ASSERT_TRUE(ChangeRecorder::createJournal('C'));
    for (const char* folder : {"C:\\Users", "C:\\Users\\u", "C:\\Users\\u\\Sync", "C:\\Users\\u\\Sync\\Docs",
                               "C:\\Other", "C:\\$Recycle.Bin"})
        mkdir(folder);
    mkdir(recycleBin());
    ASSERT_TRUE(createSandboxTables(100, kDocs));
    setFirstUseText(L"1");
}

} // namespace journaltest
