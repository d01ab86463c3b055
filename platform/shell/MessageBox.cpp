/*
 * Answers message boxes through an installed presenter, or headlessly by journaling the box and
 * returning a configured or default button.
 */
#include "platform/shell/MessageBox.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/machine/MachineRoot.h"
#include "platform/shelllog/ShellEventLog.h"
#include "platform/text/CodePages.h"

namespace {

int defaultButton(UINT type)
{
    static const std::vector<std::vector<int>> buttons = {
        {IDOK}, {IDOK, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO}, {IDRETRY, IDCANCEL}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
    };
    const UINT kind = type & MB_TYPEMASK;
    const auto& row = kind < buttons.size() ? buttons[kind] : buttons[0];
    // The default-button bits shifted down give the index: MB_YESNOCANCEL | MB_DEFBUTTON2 (0x103)
    // picks row 3, index 1, IDNO; an index past the row, as in MB_OK | MB_DEFBUTTON3, falls back
    // to the first button.
    const size_t chosen = (type & MB_DEFMASK) >> 8;
    return chosen < row.size() ? row[chosen] : row[0];
}

std::string text(LPCWSTR value)
{
    return value != nullptr ? standin::utf16ToUtf8(value) : std::string();
}

std::mutex presenterMutex;
standin::MessageBoxPresenter installedPresenter;

standin::MessageBoxPresenter currentPresenter()
{
    // A copy is returned so the presenter runs unlocked; a presenter that shows a box or replaces
    // the presenter would otherwise deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(presenterMutex);
    return installedPresenter;
}

std::wstring wideText(LPCWSTR value)
{
    return value != nullptr ? std::wstring(value) : std::wstring();
}

} // namespace

void standin::setMessageBoxPresenter(MessageBoxPresenter presenter)
{
    std::lock_guard<std::mutex> lock(presenterMutex);
    installedPresenter = std::move(presenter);
}

int MessageBoxW(HWND owner, LPCWSTR body, LPCWSTR caption, UINT type)
{
    // With a presenter nothing is recorded and the machine fact is not read.
    if (const standin::MessageBoxPresenter presenter = currentPresenter())
        return presenter(owner, wideText(body), wideText(caption), type);
    const nlohmann::json configured = standin::machineFact("messageBoxAnswer");
    const int answer = configured.is_number_integer() ? configured.get<int>() : defaultButton(type);
    standin::recordShellEvent(
        {{"event", "MessageBox"}, {"caption", text(caption)}, {"text", text(body)}, {"style", type}, {"answer", answer},
         {"owner", reinterpret_cast<std::uintptr_t>(owner)}});
    return answer;
}
