// journaltool delete <path>           deletes a file or folder (with its content)
// journaltool move <from> <to>        renames or moves an item on one drive
// journaltool write <path> <text>     creates a file or replaces its content
// journaltool mkdir <path>            creates a folder
// journaltool create <drive letter>   creates an empty journal for the drive
// journaltool list <drive letter>     prints the drive's journal records, one a line
//
// Paths are Windows form ("C:\Users\x\a.txt"). Exit code 0 on success, 1 on a failed change,
// 2 on wrong arguments.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/Handles.h"
#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"
#include "platform/journal/ChangeRecorder.h"
#include "platform/journal/JournalApi.h"
#include "platform/text/CodePages.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: journaltool delete|move|write|mkdir|create|list ...\n");
    return 2;
}

int result(bool ok)
{
    if (ok)
        return 0;
    std::fprintf(stderr, "journaltool: failed with error %u\n", static_cast<unsigned>(GetLastError()));
    return 1;
}

std::wstring volumeName(const std::string& drive)
{
    return L"\\\\.\\" + std::wstring(1, static_cast<wchar_t>(drive[0])) + L":";
}

int list(const std::string& drive)
{
    HANDLE volume = CreateFileW(volumeName(drive).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return result(false);
    USN_JOURNAL_DATA_V0 journal{};
    DWORD got = 0;
    if (!DeviceIoControl(volume, FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &journal, sizeof journal, &got, nullptr)) {
        CloseHandle(volume);
        return result(false);
    }
    READ_USN_JOURNAL_DATA_V0 read{0, 0xFFFFFFFFu, 0, 0, 0, journal.UsnJournalID};
    alignas(8) unsigned char buffer[4096];
    for (;;) {
        if (!DeviceIoControl(volume, FSCTL_READ_USN_JOURNAL, &read, sizeof read, buffer, sizeof buffer, &got, nullptr) ||
            got <= sizeof(USN))
            break;
        for (DWORD offset = sizeof(USN); offset < got;) {
            USN_RECORD_V2 record;
            std::memcpy(&record, buffer + offset, sizeof record);
            std::u16string name(record.FileNameLength / 2, u'\0');
            std::memcpy(&name[0], buffer + offset + record.FileNameOffset, record.FileNameLength);
            std::printf("%lld %llu %llu 0x%08x %s\n", static_cast<long long>(record.Usn),
                        static_cast<unsigned long long>(record.FileReferenceNumber),
                        static_cast<unsigned long long>(record.ParentFileReferenceNumber),
                        static_cast<unsigned>(record.Reason),
                        standin::utf16ToUtf8(std::wstring(name.begin(), name.end())).c_str());
            offset += record.RecordLength;
        }
        std::memcpy(&read.StartUsn, buffer, sizeof(USN));
    }
    CloseHandle(volume);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    const std::string& command = args[0];
    auto wide = [&](std::size_t i) { return standin::utf8ToUtf16(args[i]); };
    if (command == "delete" && args.size() == 2)
        return result(standin::ChangeRecorder::deleteItem(wide(1)));
    if (command == "move" && args.size() == 3)
        return result(standin::ChangeRecorder::moveItem(wide(1), wide(2)));
    if (command == "write" && args.size() == 3)
        return result(standin::ChangeRecorder::writeFile(wide(1), args[2]));
    if (command == "mkdir" && args.size() == 2)
        return result(standin::ChangeRecorder::createFolder(wide(1)));
    if ((command == "create" || command == "list") && args.size() == 2 && args[1].size() == 1) {
        if (command == "create")
            return result(standin::ChangeRecorder::createJournal(args[1][0]));
        return list(args[1]);
    }
    return usage();
}
