/*
 * Builds the main window and passes control between its panels, the profile adapter and the
 * conversion list. Menu entries, tool bar buttons and panel signals mostly end in the shared
 * actions, whose handlers work on the list, the preview or a dialog. After each such event
 * actionState_ works out from the list's facts which actions are on, and ApplyActions copies the
 * result to the actions. Settings take a similar path: ApplySettings spreads them over the panels
 * and menus, and SaveSettings writes them back. UseSettings is meant to run before KeepListIn,
 * which asks the settings whether the list is kept.
 */
#include "app/main_app.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <string>
#include <vector>

#include "app/after_convert.h"
#include "app/ctrl_panel_frm.h"
#include "app/desktop_signals.h"
#include "app/effect_form.h"
#include "app/extra_profile_line.h"
#include "app/folder_dialog.h"
#include "app/item_detail_fm.h"
#include "app/list_store.h"
#include "app/preview_windows.h"
#include "app/settings_form.h"
#include "app/skin.h"
#include "app/tool_bar_frm.h"
#include "app/video_item_frm.h"
#include "app/video_list_frm.h"
#include "item/batch.h"
#include "item/media_item.h"
#include "player/ui/play_control_frm.h"
#include "profiles/data_adapter.h"
#include "profiles/pftools.h"
#include "profiles/ui/all_params_frm.h"
#include "profiles/ui/float_convert_form.h"
#include "profiles/ui/quick_params_frm.h"

namespace zv {

// Pairs of a label and a pattern list, joined by '|'. Two readers depend on this shape:
// QtMediaFileFilter turns it into the dialog's filters, and AddPaths hands it unchanged to
// FindMediaFiles to pick files from a folder. A new extension goes into the group of its kind and
// also into the first, combined group.
const char* const kMediaFileFilter =
    "Video/Audio/Picture "
    "Files|*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*.NSV;*.OGM;*."
    "RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;*.MTS;*.M2TS;*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*.M4A;*.MKA;*."
    "MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;*.RA;*.TTA;*.WAV;*.WMA;*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;|"
    "Video "
    "Files|*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*.NSV;*.OGM;*."
    "RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;*.MTS;*.M2TS;|Audio "
    "Files|*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*.M4A;*.MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;*.RA;*."
    "TTA;*.WAV;*.WMA;|Picture Files|*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;|All Files|*.*";

const char* const kCloseWhileConvertingText =
    "确认所有转换停止后关闭窗体!\r\n请停止所有转换中的任务然后重试.";
const char* const kStopConfirmText = "确定要停止所有转换中的任务吗？";

namespace {

// Pages of the help menu.
const char* const kHelpOnlineUrl = "https://zentrava.org/help";
const char* const kContactUsUrl = "https://zentrava.org/feedback";
const char* const kAboutUsUrl = "https://zentrava.org/about";

}  // namespace

QString QtMediaFileFilter() {
    // "text|patterns|text|patterns": file names on Linux differ by case, so
    // each pattern is offered in both cases.
    QStringList parts = QString::fromUtf8(kMediaFileFilter).split('|');
    QStringList filters;
    // Steps over label and patterns together: the four groups give eight parts, so i is 0, 2, 4
    // and 6. A last label without patterns would be left out.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            // "*.*" asks for a dot in the name; "*" also takes files that have no extension.
            if (p == "*.*") {
                patterns << "*";
                continue;
            }
            patterns << p.toLower() << p.toUpper();
        }
        filters << parts[i] + " (" + patterns.join(' ') + ")";
    }
    return filters.join(";;");
}

// The steps depend on each other: menus and tool bar need the actions, the frames need the hosts
// made by CreateLayout, and Wire needs the frames. The adapter's events are subscribed last,
// because their handlers read list_ and set the actions. Without an adapter a default one is made,
// so adapter_ is not null from here on.
TMainApp::TMainApp(std::unique_ptr<TPfDataAdapter> adapter, QWidget* parent)
    : QMainWindow(parent),
      adapter_(adapter ? std::move(adapter) : std::make_unique<TPfDataAdapter>()),
      folderBrowser_(std::make_unique<TFolderDialogBrowser>()),
      tools_(std::make_unique<TPFTools>(folderBrowser_.get())) {
    setWindowTitle(QStringLiteral("Zentrava 2.0.1"));
    setObjectName(QStringLiteral("TMainApp"));
    // The folder is asked for through a callback, so a change of the output folder after this
    // point is still seen.
    afterConvert_ = std::make_unique<TAfterConvertAction>(
        this, [this] { return QString::fromStdString(adapter_->OutputDir()); });
    CreateActions();
    CreateMenus();
    CreateLayout();
    CreateFrames();
    Wire();

    adapter_->SubscribeItemChanged(icsMainWindow, [this](TMediaInfo* item) { ItemChanged(item); });
    adapter_->SubscribeProfileChosen(pcsMainWindow,
                                     [this](const TProfile* profile) { ProfileChosen(profile); });
}

// The order is what matters here. The frames were given the raw adapter pointer, so they are
// deleted by hand while adapter_ still lives; left to QWidget, they would go after the members.
// Each pointer is set to null after its delete, because handlers that can still run, such as those
// for playCtrl_, test it.
TMainApp::~TMainApp() {
    // The actions' handlers first: the list clears the current item as it goes.
    adapter_->SubscribeItemChanged(icsMainWindow, nullptr);
    adapter_->SubscribeProfileChosen(pcsMainWindow, nullptr);
    // Frames go (and unsubscribe) before the adapter.
    delete chooser_;
    chooser_ = nullptr;
    delete detail_;
    detail_ = nullptr;
    // The preview panel unsubscribes from the adapter, which goes before the
    // child widgets would.
    delete playCtrl_;
    playCtrl_ = nullptr;
    delete toolBar_;
    toolBar_ = nullptr;
    delete allParams_;
    allParams_ = nullptr;
    delete quickParams_;
    quickParams_ = nullptr;
    delete list_;
    list_ = nullptr;
    // The log goes last: the list writes to it while it stops.
    delete ctrlPanel_;
    ctrlPanel_ = nullptr;
}

// Makes the actions from one table. Each entry holds the address of a member pointer, which the
// loop fills, so a new action needs its member and one row here. The enabled column is only the
// state at the start; for the actions that ApplyActions lists, actionState_ decides later.
void TMainApp::CreateActions() {
    struct TSpec {
        QAction** action;
        const char* name;
        const char* text;
        const char* hint;
        bool enabled;
        bool visible;
    };
    const TSpec specs[] = {
        {&actAddFile, "actAddFile", "添加文件...", "添加文件(s)", true, true},
        {&actAddDic, "actAddDic", "添加文件目录...", "", true, true},
        {&actRmvItem, "actRmvItem", "移除所选项", "移除所选项", false, true},
        {&actClearAll, "actClearAll", "清空列表", "", false, true},
        {&actItemProperty, "actItemProperty", "属性", "", false, true},
        {&actSelectAll, "actSelectAll", "选择所有项目", "", true, true},
        {&actUnSelect, "actUnSelect", "取消全部选择", "", true, true},
        {&actConvert, "actConvert", "开始转换所选项目", "开始转换所选项", false, true},
        {&actCvtPause, "actCvtPause", "暂停转换", "暂停转换", false, true},
        {&actCvtStop, "actCvtStop", "停止转换", "停止转换", false, true},
        {&actSettings, "actSettings", "系统设置...", "", true, true},
        {&actOpenDic, "actOpenDic", "查看输出目录", "", true, true},
        {&actOverView, "actOverView", "", "", true, true},
        {&actClip, "actClip", "媒体剪辑", "编辑影片效果", false, true},
        {&actEffect, "actEffect", "编辑特效", "影片效果", false, false},
        {&actChain, "actChain", "合并媒体", "链接所选文件", false, true},
        {&actAddClone, "actAddClone", "增加转换方案", "追加转换方案", false, true},
        {&actPopupCvtWnd, "actPopupCvtWnd", "", "", true, true},
        {&actExit, "actExit", "退出", "", true, true},
        {&actHelpOnline, "actHelpOnline", "在线帮助", "", true, true},
        {&actContactUs, "actContactUs", "客户反馈", "", true, true},
        {&actAboutUs, "actAboutUs", "关于我们", "", true, true},
    };
    for (const TSpec& s : specs) {
        // The window is the parent and so owns the action; no action is deleted by hand.
        auto* a = new QAction(QString::fromUtf8(s.text), this);
        a->setObjectName(QString::fromUtf8(s.name));
        QString hint = QString::fromUtf8(s.hint);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        a->setEnabled(s.enabled);
        a->setVisible(s.visible);
        *s.action = a;
    }
    // Remembers which picture the pause button starts with. ApplyActions compares against this
    // value to tell whether the picture has changed.
    actCvtPause->setData(static_cast<int>(actionState_.Set().PausePicture));
    // The usual keys; text fields keep theirs (they take Delete and Ctrl+A
    // first while they have the focus).
    actAddFile->setShortcut(QKeySequence::Open);
    actRmvItem->setShortcut(QKeySequence::Delete);
    actSelectAll->setShortcut(QKeySequence::SelectAll);
    actExit->setShortcut(QKeySequence::Quit);
}

void TMainApp::CreateMenus() {
    QMenuBar* bar = menuBar();
    fileMenu_ = bar->addMenu(QStringLiteral("   文件(&F)   "));
    fileMenu_->addAction(actAddFile);
    fileMenu_->addAction(actAddDic);
    fileMenu_->addSeparator();
    // Entries of a visible action that the menus hide get their own action.
    QAction* property = fileMenu_->addAction(actItemProperty->text());
    // The entry has its own visibility but passes the click on. While actItemProperty is disabled,
    // trigger() does nothing, so the entry cannot get round its state.
    connect(property, &QAction::triggered, actItemProperty, &QAction::trigger);
    property->setVisible(false);
    fileMenu_->addSeparator();
    fileMenu_->addAction(actExit);

    editMenu_ = bar->addMenu(QStringLiteral("   编辑(&E)   "));
    editMenu_->addAction(actRmvItem);
    editMenu_->addAction(actClearAll);
    editMenu_->addSeparator();
    editMenu_->addAction(actSelectAll);
    editMenu_->addAction(actUnSelect);
    editMenu_->addSeparator();
    editMenu_->addAction(actChain);
    editMenu_->addAction(actClip);
    editMenu_->addAction(actEffect);
    editMenu_->addAction(actAddClone);

    CreateConvertMenu(bar);
    CreateToolsMenu(bar);

    helpMenu_ = bar->addMenu(QStringLiteral("   帮助(&H)   "));
    helpMenu_->addAction(actHelpOnline);
    helpMenu_->addSeparator();
    helpMenu_->addAction(actContactUs);
    helpMenu_->addAction(actAboutUs);
    // The popup menus have to exist before CreateFrames, which passes them to the tool bar.
    CreatePopupMenus();
}

void TMainApp::CreateConvertMenu(QMenuBar* bar) {
    convertMenu_ = bar->addMenu(QStringLiteral("   转换(&C)   "));
    convertMenu_->addAction(actConvert);
    convertMenu_->addAction(actCvtPause);
    convertMenu_->addAction(actCvtStop);
    convertMenu_->addSeparator();
    previewItem_ = convertMenu_->addAction(QStringLiteral("显示转换预览"));
    previewItem_->setObjectName(QStringLiteral("mniPreview"));
    previewItem_->setCheckable(true);
    // The handler uses list_, which is made later in CreateFrames. That works because nothing
    // toggles the entry before then.
    connect(previewItem_, &QAction::toggled, this, [this](bool on) {
        SetConversionPreview(list_->Encoder(), on);
        // ApplySettings stores the new settings before it sets the tick, so the two values are
        // equal in that case and no second save follows. A click by the user finds them different
        // and saves.
        if (settings_.ConversionPreview != on) {
            settings_.ConversionPreview = on;
            SaveSettings();
        }
    });
    CreateAfterConvertMenu();
    CreateKeepListItem();
}

// The order of the rows is part of the contract: ApplySettings uses the stored mode's number as
// the index of the entry to tick. A mode added here has to stand at the position of its value.
void TMainApp::CreateAfterConvertMenu() {
    afterConvertMenu_ = convertMenu_->addMenu(QStringLiteral("转换后动作"));
    afterConvertMenu_->setObjectName(QStringLiteral("mniAfterConvert"));
    // An action group is exclusive by default, so ticking one entry clears the one before.
    auto* group = new QActionGroup(afterConvertMenu_);
    const struct {
        const char* text;
        TAfterConvertAction::TMode mode;
    } modes[] = {{"无", TAfterConvertAction::acNone},
                 {"打开输出目录", TAfterConvertAction::acOpenOutputDir},
                 {"退出", TAfterConvertAction::acExit},
                 {"关机", TAfterConvertAction::acPowerOff}};
    for (const auto& m : modes) {
        QAction* a = afterConvertMenu_->addAction(QString::fromUtf8(m.text));
        a->setCheckable(true);
        a->setChecked(m.mode == TAfterConvertAction::acNone);
        group->addAction(a);
        const TAfterConvertAction::TMode mode = m.mode;
        // Listens to triggered, not toggled: setChecked from ApplySettings does not emit it, so
        // loading the settings does not come back here and save them.
        connect(a, &QAction::triggered, this, [this, mode] {
            afterConvert_->SetMode(mode);
            // The cast goes by number, so TAfterMode and TMode have to give the same values to the
            // same modes.
            settings_.AfterConvert = static_cast<TAfterMode>(mode);
            SaveSettings();
        });
    }
}

void TMainApp::CreateKeepListItem() {
    keepListItem_ = convertMenu_->addAction(QStringLiteral("保留转换列表"));
    keepListItem_->setObjectName(QStringLiteral("mniKeepList"));
    keepListItem_->setStatusTip(QStringLiteral("关闭后再次启动时恢复转换列表"));
    keepListItem_->setCheckable(true);
    // Ticked before the handler is connected, so building the menu neither changes the settings
    // nor touches a file.
    keepListItem_->setChecked(true);
    // Reacts to toggled, so a tick set by ApplySettings turns keeping on or off just as a click
    // does. KeepListIn blocks the signal where that is not wanted.
    connect(keepListItem_, &QAction::toggled, this, [this](bool on) {
        // KeepList may hold no answer yet. An empty optional differs from both true and false, so
        // the first toggle is recorded either way.
        if (settings_.KeepList != on) {
            settings_.KeepList = on;
            SaveSettings();
        }
        // Until KeepListIn has named the file there is nothing to switch; the choice above is
        // already stored and is used when the name comes.
        if (keepFile_.isEmpty()) return;
        if (on) {
            // The file name is given first, then the present rows are saved at once instead of
            // waiting for the next save.
            list_->SetKeepFile(keepFile_);
            list_->SaveKept();
        } else {
            // Off: the file keeps no rows, only that it is off.
            list_->SetKeepFile(QString());
            TKeptList off;
            off.Keep = false;
            // Written after the list has been given an empty file name. KeepListIn reads this flag
            // at the next start when the settings hold no answer.
            WriteKeptList(keepFile_, off);
        }
    });
}

void TMainApp::CreateToolsMenu(QMenuBar* bar) {
    toolsMenu_ = bar->addMenu(QStringLiteral("   工具(&T)   "));
    skinMenu_ = toolsMenu_->addMenu(QStringLiteral("界面皮肤"));
    skinMenu_->setObjectName(QStringLiteral("mniSkin"));
    auto* skinGroup = new QActionGroup(skinMenu_);
    // The name is used three ways: as the menu text, as the stored setting and as the argument of
    // UseSkin, which finds the entry to tick by its text. Translating the text alone would break
    // that match.
    for (const QString& name : SkinNames()) {
        QAction* a = skinMenu_->addAction(name);
        a->setCheckable(true);
        a->setChecked(name == QString::fromStdString(settings_.Skin));
        skinGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, name] {
            // A skin that cannot be activated is not stored, so the settings keep the last one
            // that worked.
            if (!UseSkin(name.toStdString())) return;
            settings_.Skin = name.toStdString();
            SaveSettings();
        });
    }
    toolsMenu_->addAction(actSettings);
    toolsMenu_->addSeparator();
    toolsMenu_->addAction(actOpenDic);
}

void TMainApp::CreatePopupMenus() {
    pmMainFile_ = new QMenu(this);
    pmMainFile_->setObjectName(QStringLiteral("pmMainFile"));
    QAction* addFile = pmMainFile_->addAction(QStringLiteral("添加文件..."));
    addFile->setToolTip(QStringLiteral("添加文件"));
    connect(addFile, &QAction::triggered, actAddFile, &QAction::trigger);
    pmMainFile_->addAction(QStringLiteral("添加文件目录..."), actAddDic, &QAction::trigger);
    pmMainRmv_ = new QMenu(this);
    pmMainRmv_->setObjectName(QStringLiteral("pmMainRmv"));
    pmMainRmv_->addAction(QStringLiteral("移除"), actRmvItem, &QAction::trigger);
    pmMainRmv_->addAction(QStringLiteral("清空列表"), actClearAll, &QAction::trigger);
}

// Makes the empty hosts that CreateFrames fills. The client area has a fixed size and is split
// into three columns; the outer two are the list side, which stretches, and the parameters panel,
// which has a fixed width like the play panel between them.
void TMainApp::CreateLayout() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("spnlClient"));
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolBarHost_ = new QWidget(client);
    toolBarHost_->setObjectName(QStringLiteral("spnlToolBar"));
    toolBarHost_->setFixedHeight(kToolBarHeight);
    new QVBoxLayout(toolBarHost_);
    toolBarHost_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(toolBarHost_);

    auto* content = new QWidget(client);
    content->setObjectName(QStringLiteral("spnlContent"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addWidget(content, 1);

    // These are plain frames two pixels wide that cannot be dragged. Both together take 4 pixels,
    // so the left column gets kClientWidth - kPlayPanelWidth - kParamsPanelWidth - 4.
    auto makeSplitter = [content] {
        auto* s = new QFrame(content);
        s->setObjectName(QStringLiteral("splitter"));
        s->setFixedWidth(2);
        return s;
    };
    // Each panel comes with an empty vertical layout. Later code calls layout()->addWidget on it
    // without a check and casts it to QVBoxLayout, so the layout type has to stay.
    auto makePanel = [](QWidget* parent, const char* name) {
        auto* p = new QFrame(parent);
        p->setObjectName(QString::fromUtf8(name));
        auto* l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        return p;
    };
    panelLeft_ = makePanel(content, "panelLeft");
    panelPlay_ = makePanel(content, "panelPlay");
    panelPlay_->setFixedWidth(kPlayPanelWidth);
    panelParams_ = makePanel(content, "panelParams");
    panelParams_->setFixedWidth(kParamsPanelWidth);
    row->addWidget(panelLeft_, 1);
    row->addWidget(makeSplitter());
    row->addWidget(panelPlay_);
    row->addWidget(makeSplitter());
    row->addWidget(panelParams_);

    // The frames' places: list above the output panel; quick panel above the
    // play control panel.
    listHost_ = makePanel(panelLeft_, "spnlList");
    ctrlHost_ = makePanel(panelLeft_, "spnlCtrl");
    panelLeft_->layout()->addWidget(listHost_);
    panelLeft_->layout()->addWidget(ctrlHost_);
    // Item 0 is the list host: it takes all the spare height, and the output panel below keeps the
    // height it asks for. Adding the hosts in another order would stretch the wrong one.
    static_cast<QVBoxLayout*>(panelLeft_->layout())->setStretch(0, 1);
    quickHost_ = makePanel(panelPlay_, "spnlQuick");
    playHost_ = makePanel(panelPlay_, "spnlPlayControl");
    panelPlay_->layout()->addWidget(quickHost_);
    panelPlay_->layout()->addWidget(playHost_);
    static_cast<QVBoxLayout*>(panelPlay_->layout())->setStretch(0, 1);

    // Files and folders dropped onto the list are added.
    listHost_->setAcceptDrops(true);
    // The host does not handle drops itself; its drag and drop events pass through eventFilter of
    // this window.
    listHost_->installEventFilter(this);

    // Ties the window to the size its layout asks for, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setAttribute(Qt::WA_AlwaysShowToolTips, true);
}

// Fills the hosts from CreateLayout. The frames work together through callbacks that read the
// member pointers when called, so a frame can refer to one that is made after it.
void TMainApp::CreateFrames() {
    TToolBarActions bar;
    bar.AddFile = actAddFile;
    bar.RmvItem = actRmvItem;
    bar.Clip = actClip;
    bar.Chain = actChain;
    bar.Effects = actEffect;
    bar.AddClone = actAddClone;
    bar.Convert = actConvert;
    bar.CvtPause = actCvtPause;
    bar.CvtStop = actCvtStop;
    bar.pmMainFile = pmMainFile_;
    bar.pmMainRmv = pmMainRmv_;
    // The folder name is appended to AppDir() as it is, so AppDir() has to end with a slash.
    toolBar_ = new TToolBarFrm(bar, QString::fromStdString(adapter_->AppDir() + "Resource/"),
                               toolBarHost_);
    toolBar_->setObjectName(QStringLiteral("TToolBarFrm"));
    toolBarHost_->layout()->addWidget(toolBar_);

    // The output panel first: it is the log the other frames write to.
    ctrlPanel_ = new TCtrlPanelFrm(adapter_.get(), tools_.get(), ctrlHost_);
    ctrlPanel_->setObjectName(QStringLiteral("TCtrlPanelFrm"));
    ctrlHost_->layout()->addWidget(ctrlPanel_);

    list_ = new TVideoListFrm(adapter_.get(), listHost_);
    list_->setObjectName(QStringLiteral("TVideoListFrm"));
    listHost_->layout()->addWidget(list_);
    // Lets the list ask whether the profile chooser was last opened from a row or from the output
    // panel; both handlers in Wire set the flag.
    list_->SetChooserFromRow([this] { return chooserFromRow_; });
    UsePreviewers(list_->Encoder());

    // The parameter panels do not get the list itself. These three calls are their whole view of
    // it: find the item of a media info, report a changed row, and find the items that share a
    // profile.
    TItemHost host;
    host.ItemOf = [this](TMediaInfo* info) { return list_->ItemOf(info); };
    host.RowChanged = [this](TMediaItem* item) { list_->RowChanged(item); };
    host.Peers = [this](TMediaItem* item) { return list_->SameProfilePeers(item); };
    quickParams_ = new TQuickParamsFrm(adapter_.get(), host, quickHost_);
    quickParams_->setObjectName(QStringLiteral("TQuickParamsFrm"));
    quickHost_->layout()->addWidget(quickParams_);
    // The stretch takes the height left over, so the quick panel stays at the top of its host.
    static_cast<QVBoxLayout*>(quickHost_->layout())->addStretch(1);

    allParams_ = new TAllParamsFrm(adapter_.get(), host, panelParams_);
    allParams_->setObjectName(QStringLiteral("TAllParamsFrm"));
    panelParams_->layout()->addWidget(allParams_);
    // The two panels show the same values, so each is given a way to make the other read them
    // again: the quick panel refreshes video and audio separately, the full panel refreshes the
    // quick one as a whole.
    quickParams_->SetFullPanelRefresh([this] { allParams_->RefreshVideo(); },
                                      [this] { allParams_->RefreshAudio(); });
    allParams_->SetQuickRefresh([this] { quickParams_->FillControlData(); });

    playCtrl_ = new TPlayControlFrm(adapter_.get(), playHost_);
    playCtrl_->setObjectName(QStringLiteral("TPlayControlFrm"));
    playHost_->layout()->addWidget(playCtrl_);
}

// Makes all connections between frames and actions. The list and the panels often call trigger()
// on an action instead of its handler, so a disabled action also stops requests that come from a
// row.
void TMainApp::Wire() {
    // AddFiles has more than one form, so qOverload picks the one that takes a list of paths.
    connect(this, &TMainApp::FilesChosen, list_,
            qOverload<const QStringList&>(&TVideoListFrm::AddFiles));
    connect(actRmvItem, &QAction::triggered, list_, &TVideoListFrm::RemoveSelected);
    connect(actClearAll, &QAction::triggered, list_, &TVideoListFrm::ClearAll);
    connect(actSelectAll, &QAction::triggered, list_, &TVideoListFrm::SelectAll);
    connect(actUnSelect, &QAction::triggered, list_, &TVideoListFrm::UnselectAll);
    connect(list_, &TVideoListFrm::BatchEnded, this, &TMainApp::BatchFinished);
    connect(list_, &TVideoListFrm::ItemPropertyRequested, this, [this](const QString& text) {
        // The text has to be set first: trigger() runs ShowDetail before it returns, and
        // ShowDetail shows what is stored at that moment.
        SetDetailText(text);
        actItemProperty->trigger();
    });
    connect(list_, &TVideoListFrm::ProfileChooserRequested, this, [this](QPoint topLeft) {
        // Both values are set before the trigger because PopupChooser reads them at once. The
        // output panel's request below clears the flag and leaves the old position unused.
        chooserFromRow_ = true;
        chooserPos_ = topLeft;
        actPopupCvtWnd->trigger();
    });
    connect(list_, &TVideoListFrm::ClipRequested, actClip, &QAction::trigger);
    connect(list_, &TVideoListFrm::ConvertRequested, this, &TMainApp::ConvertClicked);
    connect(list_, &TVideoListFrm::PlayRequested, this, [this] {
        // The test is needed during destruction: the preview panel is deleted before the list,
        // which can still send signals.
        if (playCtrl_) playCtrl_->sbtbtnCanPlayClick();
    });
    connect(list_, &TVideoListFrm::PlayPauseRequested, this, [this] {
        if (!playCtrl_ || !playCtrl_->Item()) return;
        // An enabled button means the player can be switched between play and pause. Otherwise the
        // request goes the way of PlayRequested above.
        if (playCtrl_->btnPlayPause->isEnabled())
            playCtrl_->btnPlayPauseClick();
        else
            playCtrl_->sbtbtnCanPlayClick();
    });
    connect(ctrlPanel_, &TCtrlPanelFrm::ChooserRequested, this, [this] {
        chooserFromRow_ = false;
        actPopupCvtWnd->trigger();
    });
    // The quick panel is the context object, so its deletion ends the connection. The destructor
    // deletes it before the list, and clearing the list there must not call into a panel that is
    // gone.
    connect(list_, &TVideoListFrm::SelectionCleared, quickParams_,
            [this] { quickParams_->ResetControlsState(false, false); });
    connect(list_, &TVideoListFrm::BatchStarted, quickParams_, [this] {
        quickParams_->ResetControlsState(true, false);
        allParams_->EnableSections(false, false);
    });

    connect(actAddFile, &QAction::triggered, this, &TMainApp::AddFileClicked);
    connect(actAddDic, &QAction::triggered, this, &TMainApp::AddFolderClicked);
    connect(actConvert, &QAction::triggered, this, &TMainApp::ConvertClicked);
    connect(actCvtPause, &QAction::triggered, this, &TMainApp::PauseClicked);
    connect(actCvtStop, &QAction::triggered, this, &TMainApp::StopClicked);
    connect(actExit, &QAction::triggered, this, &TMainApp::ExitClicked);
    connect(actPopupCvtWnd, &QAction::triggered, this, &TMainApp::PopupChooser);
    connect(actItemProperty, &QAction::triggered, this, &TMainApp::ShowDetail);
    connect(actSettings, &QAction::triggered, this, &TMainApp::EditSettings);
    connect(actChain, &QAction::triggered, this, [this] { list_->JoinSelected(); });
    connect(actAddClone, &QAction::triggered, this, &TMainApp::AddCloneClicked);
    connect(list_, &TVideoListFrm::RowsReshaped, this, &TMainApp::UpdateJoinActions);
    connect(actOpenDic, &QAction::triggered, ctrlPanel_, &TCtrlPanelFrm::OpenOutputFolder);
    // Clipping opens the first of two uses of the same form and drops the preview meanwhile; the
    // effects action below opens the crop page and leaves the preview alone.
    connect(actClip, &QAction::triggered, this,
            [this] { EditEffects(TEffectEditor::pgClip, true); });
    connect(actEffect, &QAction::triggered, this,
            [this] { EditEffects(TEffectEditor::pgCrop, false); });
    connect(actHelpOnline, &QAction::triggered, this,
            [this] { OpenUrl(QString::fromUtf8(kHelpOnlineUrl)); });
    connect(actContactUs, &QAction::triggered, this,
            [this] { OpenUrl(QString::fromUtf8(kContactUsUrl)); });
    connect(actAboutUs, &QAction::triggered, this,
            [this] { OpenUrl(QString::fromUtf8(kAboutUsUrl)); });
}

bool TMainApp::ListConverting() const { return list_->Converting(); }

// True when the folder exists or could be made. ConvertClicked starts nothing when it is false,
// and the user has then already been told why. The calls take an error_code, so a file system
// error becomes a message instead of an exception.
bool TMainApp::EnsureOutputDir() {
    const std::filesystem::path dir(adapter_->OutputDir());
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    std::filesystem::create_directories(dir, ec);
    // Asks again after creating, since the absence of an error alone does not prove that the path
    // is a folder now.
    if (!ec && std::filesystem::is_directory(dir, ec)) {
        adapter_->AppendLog("已创建输出文件目录: " + dir.string());
        return true;
    }
    // With an error its own text is shown. Without one the path exists but is no folder, and the
    // reason given is a file of the same name.
    QString reason =
        ec ? QString::fromLocal8Bit(ec.message().c_str()) : QStringLiteral("同名的文件已存在");
    Inform(QStringLiteral("无法创建输出文件目录:\n%1\n%2\n请在\"输出文件目录\"中选择其他目录.")
               .arg(QString::fromStdString(dir.string()), reason));
    return false;
}

// The second argument tells whether the current item already has the chosen profile. Profiles are
// compared by address, and without a current item the answer is false.
void TMainApp::ProfileChosen(const TProfile* profile) {
    const TMediaInfo* item = adapter_->CurrentItem();
    actionState_.ProfileChosen(ListFacts(), item && item->Profile == profile);
    ApplyActions();
}

void TMainApp::UpdateJoinActions() {
    actionState_.RowsReshaped(ListFacts());
    ApplyActions();
}

// The facts are gathered anew at each call, with the adapter's current item, so callers must
// change the list or the item first and ask afterwards.
TListFacts TMainApp::ListFacts() const { return list_->Model().Facts(adapter_->CurrentItem()); }

// The one place where these actions are switched after the start. Handlers change actionState_ and
// then call this; setting an action directly would last only until the next call.
void TMainApp::ApplyActions() {
    const TActionSet& s = actionState_.Set();
    const std::pair<QAction*, bool> states[] = {
        {actRmvItem, s.RmvItem},     {actClearAll, s.ClearAll},
        {actSelectAll, s.SelectAll}, {actItemProperty, s.ItemProperty},
        {actUnSelect, s.UnSelect},   {actConvert, s.Convert},
        {actCvtPause, s.CvtPause},   {actCvtStop, s.CvtStop},
        {actClip, s.Clip},           {actEffect, s.Effect},
        {actChain, s.Chain},         {actAddClone, s.AddClone},
    };
    for (const auto& [action, on] : states) action->setEnabled(on);
    // The stored value is 0 or 1. PausePictureChanged goes out only when it differs, so repeated
    // calls with the same state send no signal.
    if (actCvtPause->data().toInt() == s.PausePicture) return;
    // Stored before the signal, so a receiver that leads back here finds the new value and does
    // not start a second round.
    actCvtPause->setData(static_cast<int>(s.PausePicture));
    emit PausePictureChanged(s.PausePicture);
}

void TMainApp::AddCloneClicked() {
    TVidoeItemFrm* row = list_->RowOf(adapter_->CurrentItem());
    // Without a current item, or without a row for it, there is nothing to add to.
    if (!row) return;
    // A second output of the same profile, and at once the choice of another.
    TMediaItem* extra = list_->AddExtraProfile(row, row->Info().Profile);
    // The new line is expected at the end of ExtraLines; back() on an empty list would be
    // undefined, hence the second test.
    if (!extra || row->ExtraLines().empty()) return;
    QWidget* at = row->ExtraLines().back()->lblProfileName();
    QMenu* menu = list_->MakeProfileMenu(row, extra);
    // popup() returns while the menu is still open, so the menu cannot live on the stack. It
    // deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu opens with its top left corner at the lower left corner of the new line's profile
    // name.
    menu->popup(at->mapToGlobal(QPoint(0, at->height())));
}

void TMainApp::ItemChanged(TMediaInfo*) {
    actionState_.ItemChanged(ListFacts());
    ApplyActions();
}

// Restores the kept rows and from then on keeps the list in the file. With no answer in the
// settings and Keep false in the file, keeping is off. The file name is stored in either case, so
// that the menu entry can turn keeping on later.
void TMainApp::KeepListIn(const QString& file) {
    keepFile_ = file;
    const TKeptList kept = ReadKeptList(file);
    // The settings say; a list kept before they did keeps its own word.
    const bool keep = settings_.KeepList.value_or(kept.Keep);
    {
        // Without the blocker the entry's handler would store an answer the user never gave. As
        // keepFile_ is already set, it could also save the still empty list over the rows just
        // read.
        const QSignalBlocker quiet(keepListItem_);
        keepListItem_->setChecked(keep);
    }
    if (!keep) return;
    // The actions are brought up to date only if at least one row came back.
    if (list_->RestoreKept(kept.Rows) > 0) {
        actionState_.FilesAdded();
        ApplyActions();
    }
    // Comes after the restore, so the list has no file to write to while its rows are still being
    // put in.
    list_->SetKeepFile(file);
}

void TMainApp::SaveKept() { list_->SaveKept(); }

// The common way in for the dialogs, drops and the command line. Folders are replaced by the media
// files found in them, other paths are made absolute, and the result goes to the list through
// FilesChosen.
void TMainApp::AddPaths(const QStringList& paths) {
    QStringList files;
    for (const QString& p : paths) {
        QFileInfo info(p);
        if (info.isDir()) {
            // Takes the same filter text as the file dialog, so a folder and the dialog agree on
            // what a media file is.
            for (const std::string& f :
                 TPFTools::FindMediaFiles(info.absoluteFilePath().toStdString(), kMediaFileFilter))
                files << QString::fromStdString(f);
        } else {
            // No test whether the file exists: a wrong path from the command line is passed on to
            // the list like any other.
            files << info.absoluteFilePath();
        }
    }
    actionState_.FilesAdded();
    ApplyActions();
    // Wire connected this signal to the list's AddFiles. An empty result, such as from a folder
    // without media, sends nothing.
    if (!files.isEmpty()) emit FilesChosen(files);
}

void TMainApp::AddFileClicked() {
    QStringList files = ChooseFiles();
    if (files.isEmpty()) return;
    AddPaths(files);
}

void TMainApp::AddFolderClicked() {
    std::string folder;
    // False means that no folder was chosen; folder is not used then.
    if (!tools_->BrowseFolder(this, "Add Media Folder", " ", folder)) return;
    AddPaths(QStringList{QString::fromStdString(folder)});
}

// Checks the output folder first and starts the list after that. The result of Start() goes to
// actionState_ even when it is false, so the actions also fit a batch that did not begin.
void TMainApp::ConvertClicked() {
    // Clears what an earlier stop may have left, or this batch would end as if the user had
    // stopped it.
    stoppedByUser_ = false;
    if (!EnsureOutputDir()) return;
    OnBatchStarted(list_->Start());
}

void TMainApp::OnBatchStarted(bool started) {
    actionState_.BatchStarted(ListFacts(), started);
    ApplyActions();
}

void TMainApp::OnBatchEnded() {
    actionState_.BatchEnded(ListFacts());
    ApplyActions();
}

// Takes ownership: the old object is deleted here, which also ends its connections, and the new
// one becomes a child of the window. Null turns the desktop signals off, and BatchFinished tests
// for that.
void TMainApp::SetDesktopSignals(TDesktopSignals* desktop) {
    delete desktop_;
    desktop_ = desktop;
    if (!desktop_) return;
    desktop_->setParent(this);
    // The desktop object is the context, so these calls end with it and desktop_ is not used after
    // its deletion. Showing 0 at the start replaces the value of an earlier batch.
    connect(list_, &TVideoListFrm::BatchStarted, desktop_, [this] { desktop_->ShowProgress(0); });
    connect(list_, &TVideoListFrm::BatchProgress, desktop_,
            [this](double fraction) { desktop_->ShowProgress(fraction); });
    connect(desktop_, &TDesktopSignals::ShowWindowRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
}

// Runs when the list reports the end of a batch. The desktop is told first, then the actions
// change, and the chosen action after conversion comes last because it can end the program.
void TMainApp::BatchFinished() {
    if (desktop_) {
        desktop_->HideProgress();
        // The user is elsewhere: told on the desktop.
        if (!isActiveWindow() && settings_.Notify)
            desktop_->NotifyBatchEnded(list_->EndedCount(static_cast<int>(TItemEnd::Finished)),
                                       list_->EndedCount(static_cast<int>(TItemEnd::Failed)));
    }
    OnBatchEnded();
    // Passes on whether the user stopped the batch and clears the flag in the same step, so the
    // mark counts for one batch only.
    afterConvert_->BatchEnded(std::exchange(stoppedByUser_, false));
}

void TMainApp::PauseClicked() {
    // TogglePause changes the state first and returns the new one: true means the batch is to
    // pause now, false that it goes on.
    if (actionState_.TogglePause())
        list_->Pause();
    else
        list_->Resume();
    ApplyActions();
}

// Nothing changes unless the user confirms. The actions are updated before the list is told, so
// they already show the stop while the conversions wind down.
void TMainApp::StopClicked() {
    if (!Confirm(QString::fromUtf8(kStopConfirmText))) return;
    actionState_.StopAsked();
    ApplyActions();
    // Set before Stop(), so a batch that ends within that call is already marked when
    // BatchFinished reads the flag.
    stoppedByUser_ = true;
    list_->Stop();
}

void TMainApp::ExitClicked() {
    // Set before quit(), so that a close event sent on the way out is not refused by closeEvent
    // because of a running conversion.
    exiting_ = true;
    QApplication::quit();
}

// The chooser is made at first use and kept afterwards. Its place depends on who asked: next to a
// row at the position the row gave, otherwise above the profile box of the output panel.
void TMainApp::PopupChooser() {
    if (!chooser_) {
        chooser_ = new TFloatConvertForm(adapter_.get(), this);
        chooser_->setObjectName(QStringLiteral("TFloatConvertForm"));
    }
    // A chooser the user is already working in stays where it is. One that is visible but not
    // active is moved and raised again.
    if (chooser_->isVisible() && chooser_->isActiveWindow()) return;
    QPoint at = chooserPos_;
    if (!chooserFromRow_) {
        // Above the output panel's profile box.
        QWidget* box = ChooserAnchor();
        QPoint boxAt = box->mapToGlobal(QPoint(0, 0));
        // Leaves a gap of 4 pixels above the box: with the box at (300, 500) and a chooser 200
        // high, the corner is at (296, 296).
        at = QPoint(boxAt.x() - 4, boxAt.y() - chooser_->height() - 4);
    }
    chooser_->move(at);
    chooser_->show();
    chooser_->raise();
}

QWidget* TMainApp::ChooserAnchor() const { return ctrlPanel_->edtProfileName(); }

void TMainApp::ShowDetail() {
    // Made at first use and then used again; only the text changes between calls.
    if (!detail_) {
        detail_ = new TItmDetailFM(this);
        detail_->setObjectName(QStringLiteral("TItmDetailFM"));
    }
    detail_->ShowDetail(detailText_);
}

// Opens the effect form at the given page for the current item, or with a null item when there is
// none. The row and the effect button are refreshed whichever way the form was closed.
void TMainApp::EditEffects(int page, bool dropPreview) {
    TMediaInfo* info = adapter_->CurrentItem();
    // A converting item keeps its effects until its conversion ends.
    if (info && info->Converting) return;
    TMediaItem* item = info ? list_->ItemOf(info) : nullptr;
    // The preview lets go of the media while the clip page is open. Line for line it matches the
    // call after the form, so no return may be put between the two.
    if (dropPreview && playCtrl_) playCtrl_->SetPlayerActive(false);
    {
        TEffectForm form(adapter_.get(), item, page, this);
        RunEffectForm(form);
    }
    // The block above has ended by now, so the form is destroyed before the preview becomes active
    // again.
    if (dropPreview && playCtrl_) playCtrl_->SetPlayerActive(true);
    list_->UpdateEffectButton();
    // The clip changes the estimated size.
    if (item) list_->RowChanged(item);
}

void TMainApp::RunEffectForm(TEffectForm& form) { form.exec(); }

QStringList TMainApp::SkinNames() { return {QStringLiteral("Fashion"), QStringLiteral("Classic")}; }

// Loads the settings of the last run. The file name is stored first; from then on SaveSettings has
// a place to write to.
void TMainApp::UseSettings(const QString& file) {
    settingsFile_ = file;
    ApplySettings(ReadAppSettings(file.toStdString()), true);
}

void TMainApp::ApplySettings(const TAppSettings& settings) { ApplySettings(settings, false); }

// Applies a whole set of settings, from the file at the start or from the form later. settings_
// gets the new values before any menu entry is ticked, so the toggled handlers find nothing
// different and do not save; one save at the end covers all changes.
void TMainApp::ApplySettings(const TAppSettings& wanted, bool atStart) {
    // A copy, since settings_ is overwritten next. It serves to see whether the folder changed and
    // to go back to the former skin.
    const TAppSettings old = settings_;
    settings_ = wanted;
    if (!UseSkin(settings_.Skin)) {
        adapter_->AppendLog("***无法读取界面皮肤: " + settings_.Skin);
        // The setting goes back too, so a skin that failed is neither kept in memory nor saved.
        settings_.Skin = old.Skin;
        UseSkin(settings_.Skin);
    }
    // An empty folder is the default one; the folder box follows.
    if (settings_.OutputDir != old.OutputDir || (atStart && !settings_.OutputDir.empty())) {
        // Changing from a named folder to an empty one sets DefaultOutputDir(). At the start a
        // named folder is set even if it equals the value settings_ began with, because the
        // adapter has not been told of it yet.
        adapter_->SetOutputDir(settings_.OutputDir.empty() ? DefaultOutputDir()
                                                           : settings_.OutputDir);
        // The box shows what the adapter returns, not the setting, which may be empty.
        ctrlPanel_->edtOutputBro()->setText(QString::fromStdString(adapter_->OutputDir()));
    }
    list_->SetJobs(settings_.Jobs);
    list_->SetChunkMode(settings_.Chunks);
    const int after = static_cast<int>(settings_.AfterConvert);
    afterConvert_->SetMode(static_cast<TAfterConvertAction::TMode>(after));
    const QList<QAction*> afterItems = afterConvertMenu_->actions();
    // The mode's number is the position in the menu. A number from the file that has no entry
    // leaves the ticks as they are instead of reading past the list.
    if (after >= 0 && after < afterItems.size()) afterItems[after]->setChecked(true);
    // If this changes the tick, the entry's handler passes the new state to the encoder.
    previewItem_->setChecked(settings_.ConversionPreview);
    // The menu's own handler turns keeping on or off.
    if (settings_.KeepList) keepListItem_->setChecked(*settings_.KeepList);
    // At the start the values have just been read from the file, so they are not written back.
    if (!atStart) SaveSettings();
}

// Activates a skin from the Skin folder and ticks its menu entry. On failure it returns false and
// leaves the ticks alone; callers then decide what to keep.
bool TMainApp::UseSkin(const std::string& name) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const QString skin = QString::fromStdString(name);
    if (!app || !ActivateSkin(*app, QString::fromStdString(adapter_->AppDir() + "Skin"), skin))
        return false;
    // setChecked does not emit triggered, so the entries' handlers are not run from here.
    for (QAction* a : skinMenu_->actions()) a->setChecked(a->text() == skin);
    return true;
}

// Does nothing until UseSettings has named the file. A failed write is noted in the log and the
// program goes on with the settings in memory.
void TMainApp::SaveSettings() {
    if (settingsFile_.isEmpty()) return;
    if (!WriteAppSettings(settingsFile_.toStdString(), settings_))
        adapter_->AppendLog("***无法保存系统设置: " + settingsFile_.toStdString());
}

void TMainApp::EditSettings() {
    TSettingsForm form(settings_, SkinNames(), list_->AutoJobs(),
                       QString::fromStdString(DefaultOutputDir()), this);
    // A cancelled form changes nothing, because the form's settings are fetched only after this
    // test.
    if (!RunSettingsForm(form)) return;
    ApplySettings(form.Settings(), false);
}

bool TMainApp::RunSettingsForm(TSettingsForm& form) { return form.exec() == QDialog::Accepted; }

// Refuses to close while conversions run, unless the user chose to exit. ExitClicked sets exiting_
// for that, and the event then goes through even with a batch running.
void TMainApp::closeEvent(QCloseEvent* event) {
    if (ListConverting() && !exiting_) {
        Inform(QString::fromUtf8(kCloseWhileConvertingText));
        event->ignore();
        return;
    }
    // The preview stops before the frames go.
    if (playCtrl_) playCtrl_->SetPlayerActive(false);
    // Saves the list while its rows still exist; the destructor does no save of its own.
    list_->SaveKept();
    event->accept();
}

// Handles drags over the list's host; everything else goes to the base class. Returning true ends
// the event here, so the host does not see it.
bool TMainApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listHost_) {
        // Both types have to be accepted: without an answer to the move events the drop could be
        // refused. The enter and move events derive from QDropEvent, so one cast serves for both.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* e = static_cast<QDropEvent*>(event);
            if (e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            QStringList paths;
            // A drag may carry web addresses as well. They pass the test for URLs during the drag,
            // but only local files are taken here.
            for (const QUrl& url : e->mimeData()->urls())
                if (url.isLocalFile()) paths << url.toLocalFile();
            if (!paths.isEmpty()) {
                e->acceptProposedAction();
                AddPaths(paths);
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Only Yes counts as consent; closing the box or pressing Escape gives No.
bool TMainApp::Confirm(const QString& text) {
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TMainApp::Inform(const QString& text) { QMessageBox::information(this, windowTitle(), text); }

// Returns an empty list when the dialog is cancelled, which AddFileClicked takes as nothing to do.
QStringList TMainApp::ChooseFiles() {
    return QFileDialog::getOpenFileNames(this, QString(), QString(), QtMediaFileFilter());
}

void TMainApp::OpenUrl(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

}  // namespace zv
