// The process-wide hub between the worker threads and the windows: workers emit its signals
// from any thread, the windows receive them on the Qt main thread. It also answers the text
// commands that reach the program over its application pipe.
#pragma once

#include <string>

#include <QObject>
#include <QString>
#include <QStringList>

#include "Corvane/src/model/CustomFolderWindowType.h"
#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/model/SyncStateType.h"
#include "Corvane/src/thread/SingletonInstance.h"
#include "platform/win32.h"

namespace qm {

class SignalStation : public QObject, public SingletonInstance<SignalStation> {
    Q_OBJECT
    friend class SingletonInstance<SignalStation>;

public:
    // One line of the application pipe, on the pipe thread; replies go to the pipe.
    void handlePipeCommand(HANDLE pipe, std::wstring line);
    // The sync space window when the current user has a sync root, else the introduction popup.
    void showWindowForCurrentUser();
    void keepOfflineAvailable(QStringList paths);
    void freeUpSpace(QStringList paths);
    // True when a path is one of the current user's sync roots or lies below one.
    bool isInCurrentUserSyncRoot(QStringList paths);
    // The server's answer to the folder check of syncCustomDir.
    void onSyncCheckDirResult(const QString& path, const int& code, const std::string& message);

signals:
    void signalsShowSyncWindow();
    void signalsShowIntroduceWindow();
    void signalsShowCustomFolderWindow(QString path, customFolderWindowType type, QString message = QString());
    void signalsShowMessageBox(QString title, QString message);
    void signalsChangeSyncStateUI(enumSyncStateType state, QString qstr);
    // The service refused the login (expired or unknown); the text is the status and its message.
    void signalsLoginRefused(QString reason);
    // The service refused a request the program could not sign: a setting the signature needs is
    // missing or unreadable, which no new login mends; the text names the setting.
    void signalsSettingMissing(QString problem);

private:
    SignalStation();

    void postChangedEvent(const std::wstring& line);
    void runMenuCommand(const std::wstring& line);
    void replyMenuItems(HANDLE pipe, const std::wstring& pathList);
    bool offersSyncFolderItem(const QString& path);
    void syncCustomDir(const QString& path);
};

// The change a "Changed:" line announces; false when the line has too few fields.
bool changedEventOf(const std::wstring& line, FileChangeEvent& event);
// A pipe path list: parts split at U+001E, empty parts kept; an empty text has no part.
QStringList splitPathList(const std::wstring& list);

} // namespace qm
