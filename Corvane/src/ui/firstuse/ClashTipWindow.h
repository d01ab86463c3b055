// Warns that the folder chosen as the sync location already holds files: the user merges them
// into the sync space (the run gives 1) or goes back to choose another folder (0, also for any
// close). Deletes itself when closed; its destructor emits signalsClose, so an owner that keeps
// a pointer clears it there.
#pragma once

#include <QLineEdit>
#include <QPushButton>

#include "Corvane/src/ui/frame/DialogBase.h"

class ClashTipWindow : public DialogBase {
    Q_OBJECT
public:
    explicit ClashTipWindow(QWidget* parent);
    ~ClashTipWindow() override;

    // Shows the path from its beginning; the field is not read back.
    void setCachePath(QString path);

    QLineEdit* cachePathField() const { return cachePath_; }
    QPushButton* mergeButton() const { return mergeFile_; }
    QPushButton* backButton() const { return back_; }

public slots:
    void onMergeFile();
    void onBack();

private:
    void buildForm();

    QLineEdit* cachePath_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* mergeFile_ = nullptr;
};
