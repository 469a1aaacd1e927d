/*
 * Builds the dialog that edits a clip's times, crop, watermark and subtitles, and keeps its
 * widgets in step with editor_, which holds the state. A click, a drag or a typed value goes to a
 * method of the editor, and a Sync method then copies the editor's answer back into the widgets.
 * The player's callbacks take the same path. Because this copying changes sliders and boxes, the
 * syncing_ flag tells their handlers to ignore signals the form caused itself. The constructor has
 * to create the widgets first, then the player, then the connections, and sync last.
 */
#include "app/effect_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <string>

#include "app/crop_box_view.h"
#include "app/drag_outline_view.h"
#include "app/selection_slider.h"
#include "app/subtitle_page_frm.h"
#include "app/watermark_font_dialog.h"
#include "app/watermark_sample.h"
#include "item/effect_player.h"
#include "item/media_item.h"
#include "player/player.h"
#include "player/ui/image_button.h"
#include "player/ui/muted_look.h"
#include "player/ui/play_control_frm.h"
#include "player/ui/player_view.h"
#include "player/ui/view_player.h"
#include "profiles/data_adapter.h"

namespace zv {

namespace {

// Both panels take their size from the editor, so its rectangles fit them without scaling.
constexpr int kPanelW = TEffectEditor::kPanelWidth, kPanelH = TEffectEditor::kPanelHeight;
constexpr int kPlayButton = 56;
const QSize kSmallButton(26, 24);

// A mark: a bar with a triangle pointing into the clip.
QIcon MarkIcon(bool begin) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c(0x2f, 0x6f, 0xc0);
    p.setPen(QPen(c, 2));
    p.setBrush(c);
    if (begin) {
        p.drawLine(3, 2, 3, 14);
        p.drawPolygon(QPolygon({QPoint(7, 3), QPoint(13, 8), QPoint(7, 13)}));
    } else {
        // The end mark is the begin mark mirrored, x becoming 16 - x: the bar moves from 3 to 13,
        // and the triangle's 7 and 13 become 9 and 3.
        p.drawLine(13, 2, 13, 14);
        p.drawPolygon(QPolygon({QPoint(9, 3), QPoint(3, 8), QPoint(9, 13)}));
    }
    return QIcon(pm);
}

// Default leaves the switch and gets the arrow, as would a value that has no case here.
Qt::CursorShape ShapeOf(TCropCursor c) {
    switch (c) {
        case TCropCursor::Move:
            return Qt::SizeAllCursor;
        case TCropCursor::SizeNWSE:
            return Qt::SizeFDiagCursor;
        case TCropCursor::SizeNESW:
            return Qt::SizeBDiagCursor;
        case TCropCursor::SizeNS:
            return Qt::SizeVerCursor;
        case TCropCursor::SizeWE:
            return Qt::SizeHorCursor;
        case TCropCursor::Default:
            break;
    }
    return Qt::ArrowCursor;
}

// The object name is what findChild and style sheet selectors go by, so renaming one can break a
// lookup elsewhere.
QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(U8(text), parent);
    b->setObjectName(name);
    return b;
}

// CreateCropPage keeps these fields read-only because they only report the crop box;
// CreateClipPage turns the flag off again to accept typed times.
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name, const char* text, int width) {
    auto* e = new QLineEdit(U8(text), parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setFixedWidth(width);
    return e;
}

QLabel* Tip(QWidget* parent, const char* text) {
    auto* l = new QLabel(U8(text), parent);
    l->setWordWrap(true);
    l->setStyleSheet("color: #5a6b7d;");
    return l;
}

// An effects page and its column, the page's margins given (left and right 14).
QVBoxLayout* NewPage(QWidget*& page, const char* name, int topAndBottom) {
    // Created without a parent: the tab widget takes ownership when the constructor passes the
    // page to addTab.
    page = new QWidget;
    page->setObjectName(name);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(14, topAndBottom, 14, topAndBottom);
    return col;
}

// A page's last row ends with its apply and reset buttons at the right; the
// room below stays empty.
void EndPage(QVBoxLayout* col, QHBoxLayout* row, QPushButton* apply, QPushButton* reset) {
    row->addStretch(1);
    row->addWidget(apply);
    row->addWidget(reset);
    col->addLayout(row);
    col->addStretch(1);
}

}  // namespace

// The item may be null; the caption then stays without a file name and showEvent leaves the first
// tab selected.
TEffectForm::TEffectForm(TPfDataAdapter* adapter, TMediaItem* item, int page, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      adapter_(adapter),
      editor_(item, page, adapter) {
    setObjectName("TEffectForm");
    // The caption names the file being edited.
    const std::string name = item ? item->Info().SourceName : std::string();
    // A source named a.avi is appended after a dash; an empty name leaves the bare caption,
    // without a dangling separator.
    setWindowTitle(name.empty() ? U8("编辑影片效果")
                                : U8("编辑影片效果") + QStringLiteral(" - ") + U8(name));
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 6, 11, 8);
    col->setSpacing(4);

    auto* panels = new QHBoxLayout;
    panels->setSpacing(0);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    left->setSpacing(2);
    right->setSpacing(2);
    auto* previewTitle = new QLabel(U8("视频预览区"), this);
    previewTitle->setObjectName("lblOriginalVdo");
    auto* editTitle = new QLabel(U8("视频编辑区"), this);
    editTitle->setObjectName("lblOpparea");
    left->addWidget(previewTitle);
    right->addWidget(editTitle);
    // These two calls assign spnlOriginalVdo and spnlOpparea, so they must come before the lines
    // that put those panels into the layouts.
    CreatePreview(this);
    CreateEditArea(this);
    left->addWidget(spnlOriginalVdo);
    right->addWidget(spnlOpparea);
    panels->addLayout(left);
    panels->addStretch(1);
    panels->addLayout(right);
    col->addLayout(panels);

    auto* bar = new TSelectionSlider(Qt::Horizontal, this);
    // SyncPlayer and SyncClip cast this member down to TSelectionSlider, which holds only while
    // the object made here is one.
    strckbrProcess = bar;
    strckbrProcess->setObjectName("strckbrProcess");
    strckbrProcess->setFixedSize(TEffectEditor::kBarWidth, 22);
    // One step per pixel of width to begin with; SyncPlayer replaces the maximum with the one the
    // editor's time bar gives.
    strckbrProcess->setRange(0, TEffectEditor::kBarWidth);
    strckbrProcess->setEnabled(false);
    // Presses and releases on the bar are reported to the editor by eventFilter.
    strckbrProcess->installEventFilter(this);
    col->addWidget(strckbrProcess);
    col->addWidget(CreatePlayerRow(this));

    pgcEffects = new QTabWidget(this);
    pgcEffects->setObjectName("pgcEffects");
    // The order of the tabs is a contract: showEvent uses the editor's page number as the tab
    // index, with 0 for the times, 1 for the crop, 2 for the watermark and 3 for the subtitles.
    pgcEffects->addTab(CreateClipPage(), U8("  时长编辑  "));
    pgcEffects->addTab(CreateCropPage(), U8("  图像剪辑  "));
    pgcEffects->addTab(CreateWatermarkPage(), U8("  水印效果  "));
    // The subtitle page is given the preview panel, so CreatePreview must have run. It also has to
    // exist before the player, whose callbacks reach it through Position and SyncCrop.
    frmSubtitle = new TSubtitlePageFrm(editor_.Subtitles(), spnlOriginalVdo);
    pgcEffects->addTab(frmSubtitle, U8("  字幕  "));
    col->addWidget(pgcEffects, 1);

    auto* bottom = new QHBoxLayout;
    btnClearall = Button(this, "btnClearall", "清除所有特效");
    btnAllEffect = Button(this, "btnAllEffect", "完成");
    btnAllEffect->setMinimumWidth(90);
    bottom->addStretch(1);
    bottom->addWidget(btnClearall);
    bottom->addWidget(btnAllEffect);
    col->addLayout(bottom);

    // The player comes after the widgets its callbacks touch. Wire follows, so values set while
    // building reach no handler, and SyncAll then replaces those starting values with the
    // editor's.
    MakePlayer();
    Wire();
    SyncAll();
}

TEffectForm::~TEffectForm() {
    // The player goes first (it stops and waits), then the widgets it drew on.
    editor_.SetPlayer(nullptr);
    // The editor has already let go of its player link, so it cannot call into the player while
    // that is being destroyed.
    player_.reset();
}

void TEffectForm::CreatePreview(QWidget* parent) {
    spnlOriginalVdo = new TPlayerView(parent);
    spnlOriginalVdo->setObjectName("spnlOriginalVdo");
    spnlOriginalVdo->setFixedSize(kPanelW, kPanelH);
    // The four masks darken the part of the preview that the crop removes. An alpha of 225 out of
    // 255 is about 88 percent cover, so the removed part still shows faintly.
    auto mask = [this](const char* name) {
        auto* m = new QWidget(spnlOriginalVdo);
        m->setObjectName(name);
        m->setAttribute(Qt::WA_StyledBackground, true);
        m->setStyleSheet("background: rgba(12, 12, 12, 225);");
        // Empty until SyncCrop works out the real rectangles from the crop box.
        m->setGeometry(0, 0, 0, 0);
        return m;
    };
    spnlhideTop = mask("spnlhideTop");
    spnlhideLeft = mask("spnlhideLeft");
    spnlhideRight = mask("spnlhideRight");
    spnlhideBtm = mask("spnlhideBtm");

    // Created after the masks, so it is stacked above them and stays clickable; SyncPlayer decides
    // when it is visible.
    sbtbtnCanPlay = new QToolButton(spnlOriginalVdo);
    sbtbtnCanPlay->setObjectName("sbtbtnCanPlay");
    sbtbtnCanPlay->setToolTip(U8("开始播放"));
    sbtbtnCanPlay->setIcon(PlayControlIcon(2));
    sbtbtnCanPlay->setIconSize(QSize(40, 40));
    sbtbtnCanPlay->setFixedSize(kPlayButton, kPlayButton);
    // Centred by hand, as the panel has no layout: in a panel 300 wide the button's left edge
    // would be at (300 - 56) / 2 = 122.
    sbtbtnCanPlay->move((kPanelW - kPlayButton) / 2, (kPanelH - kPlayButton) / 2);
    sbtbtnCanPlay->hide();
}

void TEffectForm::CreateEditArea(QWidget* parent) {
    auto* area = new QFrame(parent);
    spnlOpparea = area;
    spnlOpparea->setObjectName("spnlOpparea");
    spnlOpparea->setFixedSize(kPanelW, kPanelH);
    spnlOpparea->setStyleSheet("QFrame#spnlOpparea { background: #000000; }");
    // Starts as large as the panel; SyncCrop shrinks it to the picture's rectangle, which leaves
    // the black panel showing around it.
    spnlPictureArea = new QWidget(spnlOpparea);
    spnlPictureArea->setObjectName("spnlPictureArea");
    spnlPictureArea->setAttribute(Qt::WA_StyledBackground, true);
    spnlPictureArea->setStyleSheet("background: #1b222b;");
    spnlPictureArea->setGeometry(0, 0, kPanelW, kPanelH);
    // Siblings stack in the order they are created, so this caption lies over the picture area but
    // under the crop box, the outline and the watermark sample, which follow.
    auto* caption = new QLabel(U8("实际影片效果根据不同分辨率而定"), spnlOpparea);
    caption->setObjectName("lblOppareaCaption");
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(0, 0, kPanelW, kPanelH);
    caption->setStyleSheet("color: #7d8b99; background: transparent;");

    // The view is given the editor's own crop box to draw, and its mouse events go back to the
    // editor through the three handlers below.
    auto* box = new TCropBoxView(spnlOpparea, editor_.Box());
    pbPreview = box;
    pbPreview->setObjectName("pbPreview");
    box->OnPress = [this](QMouseEvent* e) {
        // The position is relative to the box widget, not to the panel, and SyncCrop may move that
        // widget after each event.
        QPoint p = e->position().toPoint();
        editor_.BoxPress(p.x(), p.y(), e->button() == Qt::LeftButton);
        SyncCrop();
    };
    box->OnMove = [this](QMouseEvent* e) {
        QPoint p = e->position().toPoint();
        // A move event has no button of its own, so the held buttons are tested here, where the
        // press handler asks which button caused it.
        editor_.BoxMove(p.x(), p.y(), e->buttons() & Qt::LeftButton);
        SyncCrop();
    };
    box->OnRelease = [this](QMouseEvent*) {
        editor_.BoxRelease();
        SyncCrop();
        // The watermark sample depends on the crop, but it is refreshed on release only; during
        // the drag SyncCrop alone runs.
        SyncWatermark();
    };

    Shape1 = new TOutlineView(spnlOpparea);
    Shape1->setObjectName("Shape1");
    // The outline is raised over the box while dragging; without this attribute it would take the
    // mouse events meant for the box.
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    Shape1->hide();

    lblWMInfo = new TWatermarkSampleView(spnlOpparea);
    lblWMInfo->setObjectName("lblWMInfo");
    // A starting text only; SyncWatermark hands the view the editor's sample and sets its
    // visibility.
    lblWMInfo->setText(U8(TWatermarkPage::kSampleText));
    lblWMInfo->hide();
}

QWidget* TEffectForm::CreatePlayerRow(QWidget* parent) {
    auto* rowWidget = new QWidget(parent);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    btnPlayPause = SmallButton(rowWidget, "btnPlayPause", "暂停/恢复", kSmallButton);
    btnStop = SmallButton(rowWidget, "btnStop", "停止播放", kSmallButton);
    btnSetBegin = SmallButton(rowWidget, "btnSetBegin", "设置起始时间点", kSmallButton);
    btnSetEnd = SmallButton(rowWidget, "btnSetEnd", "设置结束时间点", kSmallButton);
    btnSilent = SmallButton(rowWidget, "btnSilent", "静音", kSmallButton);
    btnStepBack = SmallButton(rowWidget, "btnStepBack", "上一帧", kSmallButton);
    btnStepForward = SmallButton(rowWidget, "btnStepForward", "下一帧", kSmallButton);
    btnStepBack->setIcon(style()->standardIcon(QStyle::SP_MediaSeekBackward));
    btnStepForward->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
    SetImage(btnPlayPause, pcPlay);
    SetImage(btnStop, pcStop);
    SetImage(btnSilent, pcSoundOn);
    btnSetBegin->setIcon(MarkIcon(true));
    btnSetEnd->setIcon(MarkIcon(false));
    strckbrVolumn = new QSlider(Qt::Horizontal, rowWidget);
    strckbrVolumn->setObjectName("strckbrVolumn");
    strckbrVolumn->setRange(0, TEffectEditor::kVolumeMax);
    // Set before WirePlayer connects the slider, so the starting volume is not reported to the
    // editor as a change by the user.
    strckbrVolumn->setValue(TEffectEditor::kVolumeStart);
    strckbrVolumn->setFixedWidth(110);
    // Both labels start at the zero time; SyncPlayer fills them from the editor.
    lblTime = new QLabel(TClipMarks::kZeroText, rowWidget);
    lblTime->setObjectName("lblTime");
    auto* sep = new QLabel("/", rowWidget);
    sep->setObjectName("lblSp1");
    lblDuration = new QLabel(TClipMarks::kZeroText, rowWidget);
    lblDuration->setObjectName("lblDuration");
    row->addWidget(btnPlayPause);
    row->addWidget(btnStop);
    row->addWidget(btnStepBack);
    row->addWidget(btnStepForward);
    row->addSpacing(10);
    row->addWidget(btnSetBegin);
    row->addWidget(btnSetEnd);
    row->addSpacing(10);
    row->addWidget(btnSilent);
    row->addWidget(strckbrVolumn);
    row->addStretch(1);
    row->addWidget(lblTime);
    row->addWidget(sep);
    row->addWidget(lblDuration);
    row->addSpacing(6);
    return rowWidget;
}

QWidget* TEffectForm::CreateClipPage() {
    QWidget* page = nullptr;
    QVBoxLayout* col = NewPage(page, "tsClip", 10);
    col->addWidget(Tip(
        page, "提示: 您可以在影片的播放进度中点击 [设置开时间点] 和 [结束时间点] 来设定影片时长."));
    auto* row = new QHBoxLayout;
    // The fields take typed times (hh:mm:ss.mmm) as well as the marks' buttons.
    sTimePickerStart = ReadOnlyEdit(page, "sTimePickerStart", "00:00:00.000", 110);
    sTimePickerEnd = ReadOnlyEdit(page, "sTimePickerEnd", "00:00:00.000", 110);
    // Making the fields editable is what lets ClipTyped receive input; it reads them when editing
    // finishes.
    for (QLineEdit* e : {sTimePickerStart, sTimePickerEnd}) {
        e->setReadOnly(false);
        e->setToolTip(U8("时:分:秒.毫秒，输入后按回车"));
    }
    sbtbtnDuraOK = Button(page, "sbtbtnDuraOK", "应用");
    sbtbtnDuraCancel = Button(page, "sbtbtnDuraCancel", "重置时长");
    row->addWidget(new QLabel(U8("开始时间点："), page));
    row->addWidget(sTimePickerStart);
    row->addSpacing(24);
    row->addWidget(new QLabel(U8("结束时间点："), page));
    row->addWidget(sTimePickerEnd);
    EndPage(col, row, sbtbtnDuraOK, sbtbtnDuraCancel);
    return page;
}

QWidget* TEffectForm::CreateCropPage() {
    QWidget* page = nullptr;
    QVBoxLayout* col = NewPage(page, "tsCrop", 10);
    col->addWidget(Tip(page,
                       "提示: 您可以拖动和缩放 [视频编辑区] 的蓝色框体以此来更改视频图像的大小和"
                       "边距, 在视频预览区可以看到更改后的效果."));
    auto* row = new QHBoxLayout;
    // These four show percentages that SyncCrop fetches from the editor. The margins change by
    // dragging the box or by the reset button, not by typing.
    editTop = ReadOnlyEdit(page, "editTop", "0", 56);
    editLeft = ReadOnlyEdit(page, "editLeft", "0", 56);
    editRight = ReadOnlyEdit(page, "editRight", "0", 56);
    editBtm = ReadOnlyEdit(page, "editBtm", "0", 56);
    const struct {
        const char* text;
        QLineEdit* edit;
    } edits[] = {{"上边距(%)：", editTop},
                 {"左边距(%)：", editLeft},
                 {"右边距(%)：", editRight},
                 {"下边距(%)：", editBtm}};
    // The table's order is the order on screen; each caption is created next to the field it
    // describes.
    for (const auto& e : edits) {
        row->addWidget(new QLabel(U8(e.text), page));
        row->addWidget(e.edit);
        row->addSpacing(8);
    }
    sbtbtnMarOK = Button(page, "sbtbtnMarOK", "应用");
    sbtbtnMarCancel = Button(page, "sbtbtnMarCancel", "重置图像");
    EndPage(col, row, sbtbtnMarOK, sbtbtnMarCancel);
    return page;
}

QWidget* TEffectForm::CreateWatermarkPage() {
    QWidget* page = nullptr;
    QVBoxLayout* col = NewPage(page, "tsWatermark", 8);
    // This box governs the page: SyncWatermark enables the text field and the font button only
    // while it is checked.
    chkAlowWM = new QCheckBox(
        U8("在输出视频中使用水印效果 (当前版本暂不支持颜色预览和 [视频预览区] 预览)"), page);
    chkAlowWM->setObjectName("chkAlowWM");
    col->addWidget(chkAlowWM);

    auto* text = new QHBoxLayout;
    editWMContent = new QLineEdit(page);
    editWMContent->setObjectName("editWMContent");
    btnWMFont = Button(page, "btnWMFont", "字体");
    btnWMFont->setToolTip(U8("设置文字样式"));
    text->addWidget(editWMContent, 1);
    text->addWidget(btnWMFont);
    col->addLayout(text);

    auto* row = new QHBoxLayout;
    auto spin = [page](const char* name) {
        auto* s = new QSpinBox(page);
        s->setObjectName(name);
        // The positions are percentages, so the spin box itself keeps out values above 100 or
        // below 0.
        s->setRange(0, 100);
        s->setSingleStep(1);
        s->setFixedWidth(64);
        return s;
    };
    editWRTop = spin("editWRTop");
    editWRLeft = spin("editWRLeft");
    row->addWidget(new QLabel(U8("上边距："), page));
    row->addWidget(editWRTop);
    row->addWidget(new QLabel("%", page));
    row->addSpacing(20);
    row->addWidget(new QLabel(U8("左边距："), page));
    row->addWidget(editWRLeft);
    row->addWidget(new QLabel("%", page));
    sbtbtnWMOK = Button(page, "sbtbtnWMOK", "应用");
    sbtbtnWMCancel = Button(page, "sbtbtnWMCancel", "重置水印");
    EndPage(col, row, sbtbtnWMOK, sbtbtnWMCancel);
    return page;
}

void TEffectForm::MakePlayer() {
    player_ = std::make_unique<TFFPlayer>();
    // The last two parameters are references through which FileOpened answers with the size to
    // draw at. The picture size is set before that call, so the crop box and the sample are synced
    // afterwards against the new picture.
    player_->OnFileOpen = [this](TObject*, int64_t d, int w, int h, int& sw, int& sh) {
        if (w > 0 && h > 0) editor_.SetPictureSize(w, h);  // upright, as the player shows it
        FileOpened(d, sw, sh);
        SyncCrop();
        SyncWatermark();
    };
    player_->OnPosition = [this](TObject*, int64_t pts) { Position(pts); };
    player_->OnState = [this](TObject*, TPlayState state) {
        // Only the end of playback needs handling here; other states are ignored, since the form's
        // own actions sync the controls themselves.
        if (state != psEnd) return;
        editor_.PlayerEnded();
        SyncPlayer();
    };
    // The libraries are loaded only when they are not loaded yet. A failure does not stop the form
    // from opening: the player's message goes to the adapter's log, if there is an adapter.
    if (!player_->AVLibLoaded()) {
        std::string dir = adapter_ ? adapter_->AppDir() + adapter_->LibDirName() : std::string();
        if (!player_->LoadAVLib(dir) && adapter_) adapter_->AppendLog(player_->LastErrMsg);
    }
    // The link joins the player to the preview panel, so both must exist first; the editor works
    // with the player through this link.
    playerLink_ = std::make_unique<TViewPlayer>(*player_, *spnlOriginalVdo);
    editor_.SetPlayer(playerLink_.get());
}

void TEffectForm::Wire() {
    WirePlayer();
    WireClip();
    WireCrop();
    WireWatermark();
    connect(btnClearall, &QPushButton::clicked, this, [this] {
        // Clearing can affect every page, so all of them are synced rather than one.
        editor_.ClearAllClick();
        SyncAll();
    });
    connect(btnAllEffect, &QPushButton::clicked, this, [this] {
        editor_.FinishClick();
        // accept ends in done, which closes the editor, so FinishClick has to run before it.
        accept();
    });
}

void TEffectForm::WirePlayer() {
    // Turns a method of the editor into a slot that runs it and then refreshes the player
    // controls, so no button can forget the refresh.
    auto player = [this](void (TEffectEditor::*action)()) {
        return [this, action] {
            (editor_.*action)();
            SyncPlayer();
        };
    };
    connect(sbtbtnCanPlay, &QToolButton::clicked, this, player(&TEffectEditor::CanPlayClick));
    connect(btnPlayPause, &QToolButton::clicked, this, player(&TEffectEditor::PlayPauseClick));
    connect(btnStop, &QToolButton::clicked, this, player(&TEffectEditor::StopClick));
    connect(btnSilent, &QToolButton::clicked, this, player(&TEffectEditor::SilentClick));
    connect(strckbrVolumn, &QSlider::valueChanged, this, [this](int v) {
        // The guard drops changes made during a sync; a change by the user goes straight to the
        // editor.
        if (!syncing_) editor_.VolumeChange(v);
    });
    connect(strckbrProcess, &QSlider::valueChanged, this, [this](int v) {
        // SyncPlayer moves this slider on every position report. Without the test each of those
        // moves would come back to the editor as if the user had dragged the bar.
        if (syncing_) return;
        editor_.BarChanged(v);
        SyncPlayer();
    });
    connect(btnStepBack, &QToolButton::clicked, this, [this] {
        editor_.StepClick(false);
        SyncPlayer();
    });
    connect(btnStepForward, &QToolButton::clicked, this, [this] {
        editor_.StepClick(true);
        SyncPlayer();
    });
}

void TEffectForm::WireClip() {
    // Same pattern as in WirePlayer, but followed by SyncClip, which updates the two time fields,
    // the apply button and the selection on the bar.
    auto clip = [this](void (TEffectEditor::*action)()) {
        return [this, action] {
            (editor_.*action)();
            SyncClip();
        };
    };
    // editingFinished comes on Enter and also when the field loses focus; ClipTyped sorts out the
    // cases where nothing was typed.
    connect(sTimePickerStart, &QLineEdit::editingFinished, this,
            [this] { ClipTyped(sTimePickerStart, true); });
    connect(sTimePickerEnd, &QLineEdit::editingFinished, this,
            [this] { ClipTyped(sTimePickerEnd, false); });
    connect(btnSetBegin, &QToolButton::clicked, this, clip(&TEffectEditor::SetBeginClick));
    connect(btnSetEnd, &QToolButton::clicked, this, clip(&TEffectEditor::SetEndClick));
    connect(sbtbtnDuraOK, &QPushButton::clicked, this, clip(&TEffectEditor::DuraOKClick));
    connect(sbtbtnDuraCancel, &QPushButton::clicked, this, clip(&TEffectEditor::DuraCancelClick));
}

void TEffectForm::WireCrop() {
    // A crop action also changes the output the watermark is placed on, so the sample is synced
    // after the crop.
    auto crop = [this](void (TEffectEditor::*action)()) {
        return [this, action] {
            (editor_.*action)();
            SyncCrop();
            SyncWatermark();
        };
    };
    connect(sbtbtnMarOK, &QPushButton::clicked, this, crop(&TEffectEditor::MarOKClick));
    connect(sbtbtnMarCancel, &QPushButton::clicked, this, crop(&TEffectEditor::MarCancelClick));
}

void TEffectForm::WireWatermark() {
    connect(chkAlowWM, &QCheckBox::toggled, this, [this](bool on) {
        // SyncWatermark sets this check box itself, and that must not count as a click.
        if (syncing_) return;
        editor_.AllowWMClick(on);
        SyncWatermark();
    });
    connect(editWMContent, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (syncing_) return;
        editor_.WMTextChanged(t.toStdString());
        SyncWatermark();
    });
    // Connects one spin box to its editor method, which takes the typed text and returns the text
    // that should be shown.
    auto spinText = [this](QSpinBox* box,
                           std::string (TEffectEditor::*changed)(const std::string&)) {
        connect(box, &QSpinBox::textChanged, this, [this, box, changed](const QString& t) {
            if (syncing_) return;
            std::string shown = (editor_.*changed)(t.toStdString());
            if (U8(shown) != t) {
                // The correction is made with the box's signals blocked, or setValue would run
                // this handler again. If the editor answered "100" to another text, atoi gives 100
                // and the box is set to it.
                QSignalBlocker block(box);
                box->setValue(std::atoi(shown.c_str()));
            }
            SyncWatermark();
        });
    };
    spinText(editWRTop, &TEffectEditor::WRTopChanged);
    spinText(editWRLeft, &TEffectEditor::WRLeftChanged);
    connect(btnWMFont, &QPushButton::clicked, this, [this] { FontClicked(); });
    auto watermark = [this](void (TEffectEditor::*action)()) {
        return [this, action] {
            (editor_.*action)();
            SyncWatermark();
        };
    };
    connect(sbtbtnWMOK, &QPushButton::clicked, this, watermark(&TEffectEditor::WMOKClick));
    connect(sbtbtnWMCancel, &QPushButton::clicked, this, watermark(&TEffectEditor::WMCancelClick));
}

void TEffectForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden; centring, opening and choosing the page
    // happen on the first show only.
    if (shown_) return;
    shown_ = true;
    if (QWidget* owner = parentWidget()) {
        QRect o = owner->window()->frameGeometry();
        // Centres over the owner's window: for a centre at (800, 450) and a form of 600 by 400 the
        // corner goes to (500, 250).
        move(o.center() - QPoint(width() / 2, height() / 2));
    }
    editor_.Show();
    // Set after Show and only with an item; otherwise the tab stays as it is.
    if (editor_.Item()) pgcEffects->setCurrentIndex(editor_.Page());
    SyncAll();
}

// Accepting, rejecting and the title bar's close button all come through here, so this is the one
// place that closes the editor.
void TEffectForm::done(int result) {
    // Closing is always allowed; nothing applied or reset is undone.
    editor_.Close();
    SyncPlayer();
    QDialog::done(result);
}

bool TEffectForm::eventFilter(QObject* watched, QEvent* event) {
    // A disabled bar reports nothing. The event is not consumed, so the slider still handles the
    // press and moves its handle.
    if (watched == strckbrProcess && strckbrProcess->isEnabled() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease))
        editor_.BarPressed();
    return QDialog::eventFilter(watched, event);
}

void TEffectForm::FileOpened(int64_t duration, int& screenWidth, int& screenHeight) {
    // The picture is scaled into the preview panel.
    screenWidth = spnlOriginalVdo->width();
    screenHeight = spnlOriginalVdo->height();
    // The editor learns the duration before SyncPlayer reads the bar's maximum and the duration
    // text from it.
    editor_.FileOpened(duration);
    SyncPlayer();
}

void TEffectForm::Position(int64_t pts) {
    // The editor takes the new position first, because SyncPlayer reads the time text and the bar
    // from it; the subtitle page gets the same time.
    editor_.PlayerPosition(pts);
    frmSubtitle->ShowTime(pts);
    SyncPlayer();
}

void TEffectForm::FontClicked() {
    TWmFont font;
    // Cancelling leaves the editor's font untouched, and nothing needs syncing.
    if (!ChooseFont(editor_.FontDialogStart(), font)) return;
    editor_.FontChosen(font);
    SyncWatermark();
}

bool TEffectForm::ChooseFont(const std::optional<TWmFont>& start, TWmFont& chosen) {
    // When FontDialog is set it stands in for the real dialog, which lets a caller answer without
    // a window; it follows the same contract of returning false for no choice.
    if (FontDialog) return FontDialog(start, chosen);
    return ChooseWatermarkFont(this, start, chosen);
}

// The zv:: prefix is needed: inside the class the bare name finds this member, which would call
// itself without end.
int TEffectForm::ImageIndex(const QToolButton* button) { return zv::ImageIndex(button); }

// ---- showing the editor's state ----

void TEffectForm::SyncAll() {
    // The crop is synced before the watermark, so the sample is raised last and ends up above the
    // outline.
    SyncPlayer();
    SyncClip();
    SyncCrop();
    SyncWatermark();
    frmSubtitle->Sync();
}

void TEffectForm::SyncPlayer() {
    // Held until the end of the method, since setMaximum as well as setValue can emit
    // valueChanged.
    syncing_ = true;
    const TEditorControls& c = editor_.Controls();
    strckbrProcess->setEnabled(c.Bar);
    btnPlayPause->setEnabled(c.PlayPause);
    btnStop->setEnabled(c.Stop);
    btnSetBegin->setEnabled(c.SetBegin);
    btnSetEnd->setEnabled(c.SetEnd);
    btnSilent->setEnabled(c.Silent);
    btnStepBack->setEnabled(c.Step);
    btnStepForward->setEnabled(c.Step);
    strckbrVolumn->setEnabled(c.Volume);
    ShowMuted(strckbrVolumn, editor_.Muted());
    SetImage(btnPlayPause, c.PlayPausePicture);
    SetImage(btnSilent, c.SilentPicture);
    sbtbtnCanPlay->setVisible(c.CanPlayVisible);
    lblTime->setText(U8(editor_.TimeText()));
    lblDuration->setText(U8(editor_.DurationText()));

    const TTimeBar& bar = editor_.Bar();
    // The maximum must be set before the value, because a slider limits its value to the current
    // range: with an old maximum of 100, a position of 250 would stop at 100 even if the new
    // maximum is 300.
    strckbrProcess->setMaximum(bar.Maximum());
    strckbrProcess->setTickInterval(bar.TickFrequency());
    strckbrProcess->setTickPosition(QSlider::TicksBelow);
    strckbrProcess->setValue(bar.Position());
    static_cast<TSelectionSlider*>(strckbrProcess)->SetSelection(bar.SelStart(), bar.SelEnd());
    const QString handle = bar.SliderVisible() ? QString() : "QSlider::handle { width: 0px; }";
    // Setting a style sheet restyles the widget, and this method runs on every position report, so
    // it is set only when it differs.
    if (strckbrProcess->styleSheet() != handle) strckbrProcess->setStyleSheet(handle);
    syncing_ = false;
}

void TEffectForm::ClipTyped(QLineEdit* edit, bool begin) {
    // The flag is set by typing, not by setText, so leaving an untouched field does not send its
    // text to the editor.
    if (!edit->isModified()) return;
    // Cleared before the warning below: the message box takes the focus, which can fire
    // editingFinished again, and the second call must return at once.
    edit->setModified(false);
    const std::string text = edit->text().toStdString();
    const std::string error = begin ? editor_.TypeBegin(text) : editor_.TypeEnd(text);
    // Both fields show the editor's times again before the warning appears.
    SyncClip();
    if (!error.empty())
        QMessageBox::warning(this, QApplication::applicationName(), QString::fromStdString(error));
}

void TEffectForm::SyncClip() {
    const TClipMarks& m = editor_.Marks();
    sTimePickerStart->setText(U8(editor_.BeginField()));
    sTimePickerEnd->setText(U8(editor_.EndField()));
    sbtbtnDuraOK->setEnabled(m.CanApply());
    const TTimeBar& bar = editor_.Bar();
    // The selection is repeated here because the mark buttons and typed times refresh the clip
    // page without calling SyncPlayer.
    static_cast<TSelectionSlider*>(strckbrProcess)->SetSelection(bar.SelStart(), bar.SelEnd());
}

void TEffectForm::SyncCrop() {
    const TCropBox& box = editor_.Box();
    // Box, outline and masks are in the shown picture's coordinates.
    const TCropRect& pic = editor_.PictureRect();
    spnlPictureArea->setGeometry(pic.Left, pic.Top, pic.Width, pic.Height);
    const TCropRect& r = box.Box();
    // The crop box is relative to the picture, the widget to the panel: a picture at (0, 40) with
    // a box at (10, 20) puts the widget at (10, 60).
    const QRect boxRect(pic.Left + r.Left, pic.Top + r.Top, r.Width, r.Height);
    if (pbPreview->geometry() != boxRect) pbPreview->setGeometry(boxRect);
    // Burnt text lies on the part the output keeps, sized for it.
    frmSubtitle->Place(boxRect, box.LeftPercent(), box.TopPercent(), box.RightPercent(),
                       box.BottomPercent());
    pbPreview->update();
    pbPreview->setCursor(ShapeOf(box.Cursor()));
    const TCropRect& o = box.Outline();
    // An outline with no width or height still gets one pixel, so the widget never has an empty
    // rectangle.
    Shape1->setGeometry(pic.Left + o.Left, pic.Top + o.Top, std::max(1, o.Width),
                        std::max(1, o.Height));
    Shape1->setVisible(box.OutlineVisible());
    Shape1->raise();
    Shape1->update();

    // The masks: top and bottom across the picture, left and right between them.
    const int top = box.TopMask(), bottom = box.BottomMask();
    // For a picture 200 high with masks of 30 and 20, the side masks are 150 high and start 30
    // below its top. If the two masks fill the height, the result is 0 rather than negative.
    const int middle = std::max(0, pic.Height - top - bottom);
    // The masks lie on the preview panel, which has the same fixed size as the edit panel, so the
    // picture's rectangle serves for both.
    spnlhideTop->setGeometry(pic.Left, pic.Top, pic.Width, top);
    spnlhideBtm->setGeometry(pic.Left, pic.Top + pic.Height - bottom, pic.Width, bottom);
    spnlhideLeft->setGeometry(pic.Left, pic.Top + top, box.LeftMask(), middle);
    spnlhideRight->setGeometry(pic.Left + pic.Width - box.RightMask(), pic.Top + top,
                               box.RightMask(), middle);

    // These fields have no handlers connected, so filling them needs no syncing_ guard.
    editTop->setText(U8(editor_.MarginText(TEffectEditor::mgTop)));
    editLeft->setText(U8(editor_.MarginText(TEffectEditor::mgLeft)));
    editRight->setText(U8(editor_.MarginText(TEffectEditor::mgRight)));
    editBtm->setText(U8(editor_.MarginText(TEffectEditor::mgBottom)));
    sbtbtnMarOK->setEnabled(editor_.CropCanApply());
}

void TEffectForm::SyncWatermark() {
    // The check box, the text and both spin boxes emit signals when set below; their handlers test
    // this flag and return.
    syncing_ = true;
    const TWatermarkPage& p = editor_.Watermark();
    chkAlowWM->setChecked(p.Allowed);
    editWMContent->setEnabled(p.Allowed);
    btnWMFont->setEnabled(p.Allowed);
    // Compared first because setText moves the cursor to the end, which would disturb someone
    // typing in the middle of the text.
    if (editWMContent->text() != U8(p.Text)) editWMContent->setText(U8(p.Text));
    if (editWRTop->value() != p.Top) editWRTop->setValue(p.Top);
    if (editWRLeft->value() != p.Left) editWRLeft->setValue(p.Left);
    // The position has its own flag in the editor, separate from the one that enables the text and
    // the font.
    editWRTop->setEnabled(p.PositionEnabled);
    editWRLeft->setEnabled(p.PositionEnabled);
    sbtbtnWMOK->setEnabled(p.CanApply);

    // The output's letters at the output's scale, where the output has them.
    static_cast<TWatermarkSampleView*>(lblWMInfo)->ShowSample(editor_.Sample());
    lblWMInfo->setVisible(p.Allowed);
    // Raised each time so that the crop box and the outline, which SyncCrop raises, do not cover
    // the sample.
    lblWMInfo->raise();
    syncing_ = false;
}

}  // namespace zv
