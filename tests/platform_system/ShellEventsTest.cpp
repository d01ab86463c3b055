/*
 * Checks that shell and window calls answer without a desktop and leave JSON events, which
 * standin::readShellEvents returns in call order. Change notifications, message boxes,
 * ShellExecuteW requests and accepted window positions are logged. Window searches find nothing.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "platform/shelllog/ShellEventLog.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using ShellEvents = qmtest::MachineTest;

namespace {
std::intptr_t result(HINSTANCE instance)
{
    // ShellExecuteW returns its status as an HINSTANCE. As an integer, values above 32 mean
    // success and smaller ones are SE_ERR codes.
    return reinterpret_cast<std::intptr_t>(instance);
}
} // namespace

TEST_F(ShellEvents, ChangeNotificationsAreLogged)
{
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, L"C:\\同步\\folder", nullptr);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr, nullptr);
    const auto events = standin::readShellEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], nlohmann::json({{"event", "SHChangeNotify"}, {"eventId", SHCNE_UPDATEDIR},
                                         {"flags", SHCNF_PATHW | SHCNF_FLUSHNOWAIT},
                                         {"item1", "C:\\同步\\folder"}, {"item2", nullptr}}));
    EXPECT_EQ(events[1]["eventId"], SHCNE_ASSOCCHANGED);
    // A null item is logged as JSON null, not as an empty string.
    EXPECT_TRUE(events[1]["item1"].is_null());
}

TEST_F(ShellEvents, MessageBoxesAnswerWithoutADesktop)
{
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"设置错误", MB_ICONWARNING), IDOK);
    // With no messageBoxAnswer fact, the plain box answers IDOK, and the Yes/No box with
    // MB_DEFBUTTON2 answers IDNO.
    EXPECT_EQ(MessageBoxW(nullptr, L"sure?", L"c", MB_YESNO | MB_DEFBUTTON2), IDNO);
    standin::setMachineFact("messageBoxAnswer", IDYES);
    // The fact overrides the answer even though the box still names No as its default.
    EXPECT_EQ(MessageBoxW(nullptr, L"sure?", L"c", MB_YESNO | MB_DEFBUTTON2), IDYES);
    const auto events = standin::readShellEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], nlohmann::json({{"event", "MessageBox"}, {"caption", "设置错误"}, {"text", "text"},
                                         {"style", MB_ICONWARNING}, {"answer", IDOK}, {"owner", 0}}));
}

TEST_F(ShellEvents, ShellExecuteRecordsAndAnswers)
{
    qmtest::TestMachine::writeFile(machine.driveC() + "/Data/Sync/a.txt", "x");
    // Exploring an existing folder, running explorer.exe with parameters and opening a URL all
    // succeed.
    EXPECT_GT(result(ShellExecuteW(nullptr, L"explore", L"C:\\Data\\Sync", nullptr, nullptr, SW_SHOWNORMAL)), 32);
    EXPECT_GT(result(ShellExecuteW(nullptr, L"open", L"explorer.exe", L"shell:::{X}", nullptr, SW_SHOWNORMAL)), 32);
    EXPECT_GT(result(ShellExecuteW(nullptr, L"open", L"https://example.test/", nullptr, nullptr, SW_SHOWNORMAL)), 32);
    EXPECT_EQ(result(ShellExecuteW(nullptr, L"explore", L"C:\\Missing", nullptr, nullptr, SW_SHOWNORMAL)), SE_ERR_FNF);
    EXPECT_EQ(result(ShellExecuteW(nullptr, L"print", L"C:\\Data\\Sync\\a.txt", nullptr, nullptr, 1)), SE_ERR_NOASSOC);
    const auto events = standin::readShellEvents();
    // Failed requests are logged too, with their result, so all five calls appear.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0]["verb"], "explore");
    EXPECT_EQ(events[0]["file"], "C:\\Data\\Sync");
    EXPECT_EQ(events[1]["file"], "explorer.exe");
    EXPECT_EQ(events[1]["parameters"], "shell:::{X}");
    EXPECT_EQ(events[1]["show"], SW_SHOWNORMAL);
    EXPECT_EQ(events[3]["result"], SE_ERR_FNF);
}

TEST_F(ShellEvents, WindowSearchesFindNothing)
{
    EXPECT_EQ(FindWindowW(L"Shell_TrayWnd", nullptr), nullptr);
    int visits = 0;
    EXPECT_TRUE(EnumWindows([](HWND, LPARAM count) { ++*reinterpret_cast<int*>(count); return TRUE; },
                            reinterpret_cast<LPARAM>(&visits)));
    EXPECT_EQ(visits, 0);
    DWORD id = 7;
    EXPECT_EQ(GetWindowThreadProcessId(nullptr, &id), 0u);
    // For a null window the output id is set to 0 rather than left at 7.
    EXPECT_EQ(id, 0u);
}

TEST_F(ShellEvents, WindowPositionsAreLogged)
{
    // The handle is just a number; any non-null value is accepted and logged as the window field.
    const auto window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x2a0001));
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW;
    EXPECT_TRUE(SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, flags));
    EXPECT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, flags));
    SetLastError(0);
    EXPECT_FALSE(SetWindowPos(nullptr, HWND_TOP, 1, 2, 3, 4, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    const auto events = standin::readShellEvents();
    ASSERT_EQ(events.size(), 2u); // the refused call is not recorded
    // insertAfter -1 and -2 are HWND_TOPMOST and HWND_NOTOPMOST as integers. flags 0x43 is
    // SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW, that is 1 + 2 + 0x40.
    EXPECT_EQ(events[0], nlohmann::json({{"event", "SetWindowPos"}, {"window", 0x2a0001}, {"insertAfter", -1},
                                         {"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}, {"flags", 0x43}}));
    EXPECT_EQ(events[1]["insertAfter"], -2);
}
