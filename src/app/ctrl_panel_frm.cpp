/*
 * Builds the panel with the profile name, the output folder and the operation log, and keeps it in
 * step with the data adapter. The adapter pushes log lines, chosen profiles and the current item
 * in through callbacks; the panel pushes back only an output folder that exists. Two flags guard
 * against re-entry: one marks scrolling caused by the log itself, the other a folder check in
 * progress. The callbacks are registered last in the constructor, once the widgets they write to
 * exist, and are removed in the destructor.
 */
#include "app/ctrl_panel_frm.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "app/open_folder.h"
#include "item/media_item.h"
#include "profiles/entities.h"
#include "profiles/pftools.h"

namespace zv {

const char* const kBadFolderText = "路径不存在或发生错误!";

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The error_code form does not throw; a path that cannot be examined counts as no folder.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

TCtrlPanelFrm::TCtrlPanelFrm(TPfDataAdapter* adapter, TPFTools* tools, QWidget* parent)
    : QFrame(parent), adapter_(adapter), tools_(tools) {
    setObjectName("TCtrlPanelFrm");
    const QString control = Q(adapter_->AppDir()) + "Resource/control/";

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);

    lblProfile_ = new QLabel(QString::fromUtf8("选择转换方案:"), this);
    edtProfileName_ = new QLineEdit(this);
    edtProfileName_->setObjectName("edtProfileName");
    edtProfileName_->setReadOnly(true);
    edtProfileName_->setCursor(Qt::PointingHandCursor);
    // A line edit has no clicked signal, so presses on the name are caught in eventFilter.
    edtProfileName_->installEventFilter(this);
    btnOpenCvtWnd_ = new QToolButton(this);
    btnOpenCvtWnd_->setObjectName("btnOpenCvtWnd");
    btnOpenCvtWnd_->setToolTip(QString::fromUtf8("选择转换方案"));
    btnOpenCvtWnd_->setIcon(QIcon(control + "profile.svg"));
    btnOpenCvtWnd_->setIconSize(QSize(16, 16));
    grid->addWidget(lblProfile_, 0, 0);
    grid->addWidget(edtProfileName_, 0, 1);
    grid->addWidget(btnOpenCvtWnd_, 0, 2);

    lblOutput_ = new QLabel(QString::fromUtf8("输出文件目录:"), this);
    edtOutputBro_ = new QLineEdit(this);
    edtOutputBro_->setObjectName("edtOutputBro");
    edtOutputBro_->setMaxLength(kMaxFolderChars);
    QAction* browse =
        edtOutputBro_->addAction(QIcon(control + "folder_browse.svg"), QLineEdit::TrailingPosition);
    browse->setObjectName("actBrowseOutput");
    browse->setToolTip(QString::fromUtf8("输出文件目录"));
    btnOutputOpen_ = new QPushButton(QString::fromUtf8("打开"), this);
    btnOutputOpen_->setObjectName("btnOutputOpen");
    btnOutputOpen_->setToolTip(QString::fromUtf8("打开输出文件目录"));
    btnOutputOpen_->setIcon(QIcon(control + "folder_open.svg"));
    btnOutputOpen_->setIconSize(QSize(16, 16));
    grid->addWidget(lblOutput_, 1, 0);
    grid->addWidget(edtOutputBro_, 1, 1);
    grid->addWidget(btnOutputOpen_, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    mmoLog_ = new QPlainTextEdit(this);
    mmoLog_->setObjectName("mmoLog");
    mmoLog_->setReadOnly(true);
    mmoLog_->setPlainText(QString::fromUtf8("系统操作日志"));
    layout->addWidget(mmoLog_, 1);
    // New lines are followed unless the user scrolled up to read older ones;
    // lines written before the log was laid out are followed once it is.
    QScrollBar* logBar = mmoLog_->verticalScrollBar();
    // Only scrolling by the user on a visible log changes followLog_. With a maximum of 200,
    // scrolling to 150 stops the following and returning to 200 resumes it.
    connect(logBar, &QScrollBar::valueChanged, this, [this, logBar](int value) {
        if (!writingLog_ && mmoLog_->isVisible()) followLog_ = value >= logBar->maximum();
    });
    // New lines raise the maximum without moving the bar, so the bar is moved to the new end here,
    // flagged so that it is not taken for the user's scrolling.
    connect(logBar, &QScrollBar::rangeChanged, this, [this, logBar](int, int max) {
        if (!followLog_) return;
        writingLog_ = true;
        logBar->setValue(max);
        writingLog_ = false;
    });
    btnPopupLogFile_ = new QToolButton(this);
    btnPopupLogFile_->setObjectName("btnPopupLogFile");
    btnPopupLogFile_->setToolTip(QString::fromUtf8("点击查看日志详情"));
    btnPopupLogFile_->setIcon(QIcon(control + "log.svg"));
    btnPopupLogFile_->hide();

    connect(btnOpenCvtWnd_, &QToolButton::clicked, this, &TCtrlPanelFrm::ChooserRequested);
    connect(btnOutputOpen_, &QPushButton::clicked, this, &TCtrlPanelFrm::OpenOutputFolder);
    connect(browse, &QAction::triggered, this, &TCtrlPanelFrm::BrowseOutputFolder);
    // Checked when the user is done with the box (Enter or leaving it), not on
    // every keystroke: a path being typed does not exist yet.
    connect(edtOutputBro_, &QLineEdit::editingFinished, this, &TCtrlPanelFrm::ApplyFolderText);

    // Set once the log box exists and before the folder is created, so a failure below can be
    // shown in this log.
    adapter_->SetLogSink(this);
    const std::string dir = adapter_->OutputDir();
    if (!IsFolder(dir)) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        // The folder is tested again even without an error code; the reason is added to the line
        // only when there is one.
        if (ec || !IsFolder(dir))
            adapter_->AppendLog("***无法创建输出文件目录 " + dir +
                                (ec ? ": " + ec.message() : std::string()));
    }
    edtOutputBro_->setText(Q(dir));

    adapter_->SubscribeProfileChosen(pcsOutputPanel,
                                     [this](const TProfile* p) { ShowChosenProfile(p); });
    adapter_->SubscribeItemChanged(icsOutputPanel, [this](TMediaInfo* i) { ShowCurrentItem(i); });
}

// The adapter is not owned here and the callbacks capture this, so all three links are cut before
// the panel goes.
TCtrlPanelFrm::~TCtrlPanelFrm() {
    adapter_->SubscribeProfileChosen(pcsOutputPanel, nullptr);
    adapter_->SubscribeItemChanged(icsOutputPanel, nullptr);
    adapter_->SetLogSink(nullptr);
}

// Both ways of writing can move the scroll bar, so the flag covers the whole change and followLog_
// keeps what the user last chose.
void TCtrlPanelFrm::WriteLog(const QString& text, bool replace) {
    writingLog_ = true;
    if (replace)
        mmoLog_->setPlainText(text);
    else
        mmoLog_->appendPlainText(text);
    if (followLog_) {
        // The cursor too: a log first shown after its lines came scrolls to it.
        mmoLog_->moveCursor(QTextCursor::End);
        QScrollBar* bar = mmoLog_->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    writingLog_ = false;
}

void TCtrlPanelFrm::AppendLine(const std::string& line) { WriteLog(Q(line), false); }

void TCtrlPanelFrm::SetText(const std::string& text) { WriteLog(Q(text), true); }

// A null profile leaves the shown name alone, unlike a null item in ShowCurrentItem, which clears
// it.
void TCtrlPanelFrm::ShowChosenProfile(const TProfile* profile) {
    if (profile) edtProfileName_->setText(Q(profile->FullName));
}

void TCtrlPanelFrm::ShowCurrentItem(TMediaInfo* item) {
    if (!item)
        edtProfileName_->clear();
    else if (!item->Profile)
        edtProfileName_->setText(QString::fromUtf8("请为媒体文件选择转换方案"));
    else
        edtProfileName_->setText(Q(item->Profile->FullName));
}

// Accepts the typed folder or puts the adapter's current one back. Unchanged text returns early,
// so merely leaving the box neither checks nor reports anything.
void TCtrlPanelFrm::ApplyFolderText() {
    if (applying_) return;
    const std::string text = edtOutputBro_->text().toStdString();
    if (text == adapter_->OutputDir()) return;
    // The message box below takes the focus from the edit, which can emit editingFinished again;
    // the flag turns that nested call away.
    applying_ = true;
    if (IsFolder(text)) {
        adapter_->SetOutputDir(text);
    } else {
        // Restored before the message opens, so the box already shows the valid folder while the
        // user reads it.
        edtOutputBro_->setText(Q(adapter_->OutputDir()));
        ShowMessage(QString::fromUtf8(kBadFolderText));
    }
    applying_ = false;
}

// Without tools, or when BrowseFolder returns false, nothing changes.
void TCtrlPanelFrm::BrowseOutputFolder() {
    if (!tools_) return;
    std::string chosen;
    if (!tools_->BrowseFolder(window(), "输出文件目录", adapter_->OutputDir(), chosen)) return;
    edtOutputBro_->setText(Q(chosen));
    // Called directly because setText does not emit editingFinished; the chosen folder thus passes
    // the same check as a typed one.
    ApplyFolderText();
}

// Works on the text in the box and tests it afresh, since a folder accepted earlier may have been
// removed meanwhile.
void TCtrlPanelFrm::OpenOutputFolder() {
    const QString folder = edtOutputBro_->text();
    if (!IsFolder(folder.toStdString()))
        ShowMessage(QString::fromUtf8(kBadFolderText));
    else if (!OpenFolder(folder))
        ShowMessage(NoFolderOpenerText(folder));
}

bool TCtrlPanelFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtProfileName_ && event->type() == QEvent::MouseButtonPress)
        emit ChooserRequested();
    // The press is passed on, so the edit still handles it after the chooser was requested.
    return QFrame::eventFilter(watched, event);
}

void TCtrlPanelFrm::ShowMessage(const QString& text) {
    QMessageBox::information(window(), window()->windowTitle(), text);
}

bool TCtrlPanelFrm::OpenFolder(const QString& folder) { return OpenFolderInFileManager(folder); }

}  // namespace zv
