// "系统设置": one dialog for the program's own settings. It edits a copy;
// the caller takes Settings() after OK and applies and keeps them.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

#include "item/app_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zv {

class TSettingsForm : public QDialog {
    Q_OBJECT

  public:
    // skins: the names offered; autoJobs: the number "自动" stands for on
    // this machine; defaultOutputDir: the folder an empty box means.
    TSettingsForm(const TAppSettings& settings, const QStringList& skins, int autoJobs,
                  const QString& defaultOutputDir, QWidget* parent = nullptr);

    // What the dialog shows now.
    TAppSettings Settings() const;

    // The folder chooser of the browse button (replaced in tests); empty
    // when cancelled.
    std::function<QString(QWidget* parent, const QString& start)> ChooseFolder;
    // The message for a folder that is not there (replaced in tests).
    std::function<void(const QString& text)> ShowMessage;

    QLineEdit* edtOutputDir() const { return edtOutputDir_; }
    QPushButton* btnBrowse() const { return btnBrowse_; }
    QSpinBox* spnJobs() const { return spnJobs_; }
    QComboBox* cbbChunks() const { return cbbChunks_; }
    QCheckBox* chkKeepList() const { return chkKeepList_; }
    QCheckBox* chkNotify() const { return chkNotify_; }
    QComboBox* cbbAfterConvert() const { return cbbAfterConvert_; }
    QCheckBox* chkPreview() const { return chkPreview_; }
    QComboBox* cbbSkin() const { return cbbSkin_; }
    QPushButton* btnOk() const { return btnOk_; }
    QPushButton* btnCancel() const { return btnCancel_; }

  public slots:
    // OK: a folder that names no existing folder is refused with the message.
    void accept() override;

  private:
    void Browse();

    TAppSettings base_;  // what the dialog does not show stays as it was
    QString defaultOutputDir_;
    QLineEdit* edtOutputDir_;
    QPushButton* btnBrowse_;
    QSpinBox* spnJobs_;
    QComboBox* cbbChunks_;
    QCheckBox* chkKeepList_;
    QCheckBox* chkNotify_;
    QComboBox* cbbAfterConvert_;
    QCheckBox* chkPreview_;
    QComboBox* cbbSkin_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
};

// The texts of the choices, in the order of their modes.
extern const char* const kChunkModeTexts[3];
extern const char* const kAfterModeTexts[4];

}  // namespace zv
