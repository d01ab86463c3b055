// The sync folders of the user's cloud drive, one row each as the server lists them: a click
// on the name opens the folder's local place in Explorer; the more button opens a menu to open
// it, to open its web page and, for an unlocked folder synced to a place of the user's choice,
// to stop syncing it locally (it then returns as a placeholder in the sync folder).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QListWidget>
#include <QMenu>
#include <QString>
#include <QWidgetAction>

class FileListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit FileListWidget(QWidget* parent = nullptr);
    ~FileListWidget() override;

    void initStyle();
    // Rebuilds every row from the folder list's data object (JSON text); text that is not
    // JSON is logged and the rows stay.
    void updateSyncFolderList(std::string json);
    void openSyncFolder();
    void openWebPage();
    void cancelLocalSync();
    void showMenu();
    QWidget* createItemWidget(std::int64_t fileId, const QString& name, const QString& devicePath, bool isLock);

    // The menu's clicks, as the row buttons run them.
    void onMoreClicked(std::int64_t fileId, const QString& devicePath, bool isLock);
    void onNameClicked(const QString& devicePath);

    QMenu* rowMenu() const { return menu_.get(); }
    std::int64_t currentFileId() const { return currentFileId_; }
    const QString& currentPath() const { return currentPath_; }
    bool isCustom() const { return custom_; }

private:
    void initMenu();
    QWidgetAction* menuItem(const QString& text, void (FileListWidget::*command)());
    void setThirdItem(bool present);

    std::unique_ptr<QMenu> menu_;
    QWidgetAction* cancelItem_ = nullptr;
    std::int64_t currentFileId_ = 0;
    QString currentPath_;
    bool custom_ = false;
};
