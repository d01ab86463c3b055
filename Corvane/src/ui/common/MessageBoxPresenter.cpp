/*
 * Shows Windows message box calls as Qt message boxes. The style word picks the icon from its icon
 * bits and the button set from its type bits; each Qt button is paired with the Windows answer it
 * returns. installMessageBoxPresenter registers presentOnGuiThread, which shows the box directly
 * on the GUI thread, or queues it there from other threads and blocks until it closes.
 */
#include "Corvane/src/ui/common/MessageBoxPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "Corvane/src/ui/common/QtPathPair.h"
#include "platform/win32.h"

namespace qm {

namespace {

// The buttons of each MB_ type, in the order of their Windows answers.
struct ButtonSet {
    UINT type;
    std::initializer_list<std::pair<QMessageBox::StandardButton, int>> buttons;
};

const ButtonSet kButtonSets[] = {
    {MB_OK, {{QMessageBox::Ok, IDOK}}},
    {MB_OKCANCEL, {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}},
    {MB_ABORTRETRYIGNORE, {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}}},
    {MB_YESNOCANCEL, {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}},
    {MB_YESNO, {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}},
    {MB_RETRYCANCEL, {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}},
};

QMessageBox::Icon iconOf(UINT style)
{
    // Only the icon bits count, so MB_YESNO | MB_ICONWARNING gives Warning.
    switch (style & 0xF0u) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

const ButtonSet& buttonSetOf(UINT style)
{
    for (const ButtonSet& set : kButtonSets) {
        if (set.type == (style & MB_TYPEMASK))
            return set;
    }
    // A type with no entry, such as MB_CANCELTRYCONTINUE, is shown with the single OK button.
    return kButtonSets[0];
}

// On the GUI thread. A box closed without a button answers with its last (cancelling) button,
// as a closed Windows box does.
int showBox(const std::wstring& text, const std::wstring& caption, UINT style)
{
    QMessageBox box(iconOf(style), qStringOf(caption), qStringOf(text));
    const ButtonSet& set = buttonSetOf(style);
    for (const auto& button : set.buttons)
        box.addButton(button.first);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    for (const auto& button : set.buttons) {
        if (clicked == box.button(button.first))
            return button.second;
    }
    // For MB_YESNO, a box closed this way answers IDNO.
    return (set.buttons.end() - 1)->second;
}

// The window handle is ignored. With no application object there is no box, and the answer is
// IDCANCEL.
int presentOnGuiThread(HWND, const std::wstring& text, const std::wstring& caption, UINT style)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return IDCANCEL;
    // A blocking queued call made from the GUI thread would wait on its own event loop forever, so
    // that thread shows the box directly.
    if (QThread::currentThread() == application->thread())
        return showBox(text, caption, style);
    int answer = IDCANCEL;
    // Capturing answer by reference holds because the calling thread blocks until the lambda has
    // run.
    QMetaObject::invokeMethod(
        application, [&] { answer = showBox(text, caption, style); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

void installMessageBoxPresenter()
{
    standin::setMessageBoxPresenter(presentOnGuiThread);
}

} // namespace qm
