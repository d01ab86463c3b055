// The application-pipe commands that the signal station answers.
#include "Corvane/src/app/SignalStation.h"

#include <cstdlib>
#include <string_view>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "CommonPart/file/PathLimits.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/StringUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/SettledState.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "Corvane/src/ui/common/QtPathPair.h"

namespace qm {

namespace {

bool startsWith(const std::wstring& line, const wchar_t* prefix)
{
    return line.compare(0, std::wstring_view(prefix).size(), prefix) == 0;
}

// A hexadecimal 64-bit number; 0 when the text does not start with one.
std::int64_t parseHex64(const std::wstring& text)
{
    const std::string digits = wideToUtf8(text);
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, 16);
    return end == digits.c_str() ? 0 : static_cast<std::int64_t>(value);
}

// The window exists from the start of a program with windows; this thread never makes it.
void emitCompareState(enumSyncStateType state)
{
    SyncSpaceWindow::withExistingInstance(
        [state](SyncSpaceWindow& window) { emit window.signalSyncStateChange(state, QString()); });
}

// Changes queued or waiting out their pause after a passing failure are work in hand.
bool holdsChanges()
{
    return !SyncTaskQueue::isEmpty() || !RetryScheduler::firstWaiting().empty();
}

} // namespace

QStringList splitPathList(const std::wstring& list)
{
    if (list.empty())
        return {};
    return qStringOf(list).split(QChar(0x1E), Qt::KeepEmptyParts);
}

void SignalStation::handlePipeCommand(HANDLE pipe, std::wstring line)
{
    static const std::wstring kStringKeyPrefix = L"GET_STRINGS:";
    static const std::wstring kMenuItemsPrefix = L"GET_MENU_ITEMS:";
    if (startsWith(line, L"showWindow")) {
        showWindowForCurrentUser();
    } else if (startsWith(line, L"startSyncCompare")) {
        emitCompareState(SyncStateComparing);
    } else if (startsWith(line, L"stopSyncCompare")) {
        showSettledState(SyncStateIdle);
    } else if (startsWith(line, L"isSynchronising")) {
        PipeMessenger::writeMessage(pipe, holdsChanges() ? L"isSynchronising:1\n" : L"isSynchronising:0\n");
    } else if (startsWith(line, L"Changed:")) {
        postChangedEvent(line);
    } else if (startsWith(line, L"MENU_COMMAND:")) {
        runMenuCommand(line);
    } else if (startsWith(line, kStringKeyPrefix.c_str())) {
        if (line.substr(kStringKeyPrefix.size()) == L"CONTEXT_MENU_TITLE")
            PipeMessenger::writeMessage(pipe, L"STRING:CONTEXT_MENU_TITLE:Trovik同步空间\n");
    } else if (startsWith(line, kMenuItemsPrefix.c_str())) {
        replyMenuItems(pipe, line.substr(kMenuItemsPrefix.size()));
    }
}

// "Changed:action:fileId:attributes:path", numbers in hexadecimal; the path may hold colons.
bool changedEventOf(const std::wstring& line, FileChangeEvent& event)
{
    std::wstring action, fileId, attributes, path;
    if (!StringUtil::extractChunks(line, action, fileId, attributes, path))
        return false;
    const std::string utf8Path = wideToUtf8(path);
    if (!withinPathLimits(utf8Path, "Pipe change"))
        return false;
    event = FileChangeEvent();
    event.action = static_cast<std::int32_t>(parseUnsigned(action, 16));
    event.fileId = parseHex64(fileId);
    event.attributes = parseUnsigned(attributes, 16);
    event.path = utf8Path;
    return true;
}

void SignalStation::postChangedEvent(const std::wstring& line)
{
    FileChangeEvent event;
    if (!changedEventOf(line, event))
        return;
    // Another program's word: only a path that really lies in a sync root is taken.
    event.path = normalPath(event.path);
    if (acceptRootPath(event.path))
        SyncFileChangeHandler::getInstance()->postEvent(event);
}

} // namespace qm
