// Asks the user to confirm that a folder picked from the Explorer menu becomes a sync folder of
// its own, with the server's answer about it; "完成" starts it when the answer allows. Hidden
// until shown; made on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Corvane/src/model/CustomFolderWindowType.h"
#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/ui/frame/MainWindowBase.h"

namespace Ui {
class CustomSyncFolderWindow;
}

namespace qm {

class CustomSyncFolderWindow : public MainWindowBase, public SingletonInstance<CustomSyncFolderWindow> {
    Q_OBJECT
    friend class SingletonInstance<CustomSyncFolderWindow>;

public:
    ~CustomSyncFolderWindow() override;

    // What the window was last shown for; read by its OK button and by tests.
    int currentType() const { return type_; }
    const std::string& currentPath() const { return path_; }
    QString pathText() const;
    bool pathIsReadOnly() const;
    QString statusText() const;
    QString headingText() const;
    // True while "完成" is starting the folder.
    bool isStarting() const { return starting_; }

    // Adds the sizes of the files under the folder to total, stopping once it reaches the limit.
    // Links, hidden and system entries are not counted; the walk keeps its own list of folders.
    static void calcFolderSize(const QString& path, std::int64_t& total);

public slots:
    void onShowCustomFolderWindow(QString path, customFolderWindowType type, QString message = QString());
    void onBtnOk();

private:
    CustomSyncFolderWindow();
    void applyStyles();
    void setContentSize(int width, int height);
    void layOutForType(customFolderWindowType type, const QString& path, const QString& message);

    Ui::CustomSyncFolderWindow* form_;
    int type_ = 0;
    std::string path_;
    bool starting_ = false;
};

} // namespace qm
