// Asks the user to confirm that a folder picked from the Explorer menu becomes a sync folder of
// its own, with the server's answer about it. Hidden until shown; made on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Corvane/src/model/CustomFolderWindowType.h"
#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/ui/frame/MainWindowBase.h"

namespace qm {

class CustomSyncFolderWindow : public MainWindowBase, public SingletonInstance<CustomSyncFolderWindow> {
    Q_OBJECT
    friend class SingletonInstance<CustomSyncFolderWindow>;

public:
    // What the window was last shown for; read by its OK button and by tests.
    int currentType() const { return type_; }
    const std::string& currentPath() const { return path_; }
    QString pathText() const { return pathField_->text(); }
    bool pathIsReadOnly() const { return pathField_->isReadOnly(); }
    QString statusText() const { return status_->text(); }
    QString headingText() const { return heading_->text(); }

    // Adds the sizes of the files under the folder to total, stopping once it reaches the limit.
    static void calcFolderSize(const QString& path, std::int64_t& total);

public slots:
    void onShowCustomFolderWindow(QString path, customFolderWindowType type, QString message = QString());
    void onBtnOk();

private:
    CustomSyncFolderWindow();
    void buildForm();
    void setContentSize(int width, int height);
    void layOutForType(customFolderWindowType type, const QString& path, const QString& message);

    QLabel* heading_ = nullptr;
    QLineEdit* pathField_ = nullptr;
    QWidget* pathRow_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* okButton_ = nullptr;
    int type_ = 0;
    std::string path_;
};

} // namespace qm
