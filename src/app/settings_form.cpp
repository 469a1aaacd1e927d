/*
 * Builds the settings dialog from a TAppSettings and turns its controls back into one. The
 * constructor fills the controls and keeps the original as a base; Settings() copies that base and
 * overwrites what the controls cover, so it can be called at any time without changing the form.
 * OK goes through accept(), which keeps the dialog open when the output folder does not pass its
 * check. Folder choosing and the message go through replaceable functions, and the code copes when
 * either is empty.
 */
#include "app/settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/ctrl_panel_frm.h"

namespace zv {

// The index in each array is the enum's value: the constructor casts the mode to a combo index and
// Settings() casts it back. Reordering one side alone would store a different mode from the one
// shown.
const char* const kChunkModeTexts[3] = {"自动 (长文件分段同时转换)", "总是分段", "从不分段"};
const char* const kAfterModeTexts[4] = {"无", "打开输出目录", "退出", "关机"};

TSettingsForm::TSettingsForm(const TAppSettings& settings, const QStringList& skins, int autoJobs,
                             const QString& defaultOutputDir, QWidget* parent)
    : QDialog(parent), base_(settings), defaultOutputDir_(defaultOutputDir) {
    setObjectName(QStringLiteral("TSettingsForm"));
    setWindowTitle(QStringLiteral("系统设置"));
    setModal(true);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    edtOutputDir_ = new QLineEdit(QString::fromStdString(settings.OutputDir), this);
    edtOutputDir_->setObjectName(QStringLiteral("edtOutputDir"));
    // The default folder appears only as a placeholder, so text() stays empty and an untouched box
    // is saved as empty, not as today's default path.
    edtOutputDir_->setPlaceholderText(defaultOutputDir);
    edtOutputDir_->setToolTip(QStringLiteral("留空则使用: ") + defaultOutputDir);
    edtOutputDir_->setMinimumWidth(300);
    btnBrowse_ = new QPushButton(QStringLiteral("浏览..."), this);
    btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(edtOutputDir_, 1);
    folderRow->addWidget(btnBrowse_);
    form->addRow(QStringLiteral("默认输出目录:"), folderRow);

    spnJobs_ = new QSpinBox(this);
    spnJobs_->setObjectName(QStringLiteral("spnJobs"));
    // Set before the value, because the box clamps to its range: a stored number above kMaxJobs
    // shows, and is returned, as kMaxJobs. The special text below replaces the minimum, so 0 must
    // stay the lower end.
    spnJobs_->setRange(0, kMaxJobs);
    // 0 is the machine's own choice.
    spnJobs_->setSpecialValueText(QStringLiteral("自动 (本机 %1 个)").arg(autoJobs));
    spnJobs_->setValue(settings.Jobs);
    form->addRow(QStringLiteral("同时转换文件数:"), spnJobs_);

    cbbChunks_ = new QComboBox(this);
    cbbChunks_->setObjectName(QStringLiteral("cbbChunks"));
    for (const char* t : kChunkModeTexts) cbbChunks_->addItem(QString::fromUtf8(t));
    cbbChunks_->setCurrentIndex(static_cast<int>(settings.Chunks));
    form->addRow(QStringLiteral("单个长文件分段转换:"), cbbChunks_);

    chkKeepList_ = new QCheckBox(QStringLiteral("关闭后再次启动时恢复转换列表"), this);
    chkKeepList_->setObjectName(QStringLiteral("chkKeepList"));
    // KeepList may hold no choice yet; that shows as checked, and Settings() then returns it as a
    // definite true or false.
    chkKeepList_->setChecked(settings.KeepList.value_or(true));
    form->addRow(QStringLiteral("保留转换列表:"), chkKeepList_);

    chkNotify_ = new QCheckBox(QStringLiteral("转换结束时在桌面显示通知"), this);
    chkNotify_->setObjectName(QStringLiteral("chkNotify"));
    chkNotify_->setChecked(settings.Notify);
    form->addRow(QStringLiteral("通知:"), chkNotify_);

    cbbAfterConvert_ = new QComboBox(this);
    cbbAfterConvert_->setObjectName(QStringLiteral("cbbAfterConvert"));
    for (const char* t : kAfterModeTexts) cbbAfterConvert_->addItem(QString::fromUtf8(t));
    cbbAfterConvert_->setCurrentIndex(static_cast<int>(settings.AfterConvert));
    form->addRow(QStringLiteral("转换后动作:"), cbbAfterConvert_);

    chkPreview_ = new QCheckBox(QStringLiteral("转换时在预览窗口中显示画面"), this);
    chkPreview_->setObjectName(QStringLiteral("chkPreview"));
    chkPreview_->setChecked(settings.ConversionPreview);
    form->addRow(QStringLiteral("转换预览:"), chkPreview_);

    cbbSkin_ = new QComboBox(this);
    cbbSkin_->setObjectName(QStringLiteral("cbbSkin"));
    cbbSkin_->addItems(skins);
    // A skin name that is no longer offered falls back to the first entry, and Settings() then
    // returns that entry's name instead of the stored one.
    const int skin = cbbSkin_->findText(QString::fromStdString(settings.Skin));
    cbbSkin_->setCurrentIndex(skin >= 0 ? skin : 0);
    form->addRow(QStringLiteral("界面皮肤:"), cbbSkin_);

    auto* buttons = new QDialogButtonBox(this);
    btnOk_ = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    btnOk_->setObjectName(QStringLiteral("btnOk"));
    btnOk_->setDefault(true);
    btnCancel_ = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addStretch(1);
    column->addWidget(buttons);

    // Defaults for the two replaceable functions; callers can assign others after construction,
    // since both are looked up at the time of use.
    ChooseFolder = [](QWidget* owner, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("默认输出目录"), start);
    };
    ShowMessage = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    connect(btnBrowse_, &QPushButton::clicked, this, &TSettingsForm::Browse);
    connect(buttons, &QDialogButtonBox::accepted, this, &TSettingsForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TSettingsForm::reject);
}

TAppSettings TSettingsForm::Settings() const {
    TAppSettings s = base_;
    QString dir = edtOutputDir_->text().trimmed();
    // Relative text is resolved against the current directory and dots are folded: "/a/b/../c/"
    // becomes "/a/c". Empty is skipped because it means the default folder, and making it absolute
    // would lose that.
    if (!dir.isEmpty()) dir = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    s.OutputDir = dir.toStdString();
    s.Jobs = spnJobs_->value();
    s.Chunks = static_cast<TChunkMode>(cbbChunks_->currentIndex());
    s.KeepList = chkKeepList_->isChecked();
    s.Notify = chkNotify_->isChecked();
    s.AfterConvert = static_cast<TAfterMode>(cbbAfterConvert_->currentIndex());
    s.ConversionPreview = chkPreview_->isChecked();
    // With no skins offered the index is -1, and the base's name is kept.
    if (cbbSkin_->currentIndex() >= 0) s.Skin = cbbSkin_->currentText().toStdString();
    return s;
}

void TSettingsForm::accept() {
    const QString dir = edtOutputDir_->text().trimmed();
    // The default folder is made when a conversion starts; a chosen one
    // must be there.
    if (!dir.isEmpty() && (!QFileInfo(dir).isAbsolute() || !QFileInfo(dir).isDir())) {
        // Reached for a relative path, a missing folder or a plain file. Returning without
        // QDialog::accept() leaves the dialog open with the user's other edits intact.
        if (ShowMessage) ShowMessage(QString::fromUtf8(kBadFolderText));
        edtOutputDir_->setFocus();
        return;
    }
    QDialog::accept();
}

void TSettingsForm::Browse() {
    QString start = edtOutputDir_->text().trimmed();
    if (start.isEmpty()) start = defaultOutputDir_;
    const QString chosen = ChooseFolder ? ChooseFolder(this, start) : QString();
    // An empty result means the chooser was cancelled, so the typed text stays.
    if (!chosen.isEmpty()) edtOutputDir_->setText(QDir::toNativeSeparators(chosen));
}

}  // namespace zv
