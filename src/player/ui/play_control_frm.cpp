/*
 * Builds the preview panel's widgets, hands clicks, slider moves and player reports to the play
 * model, and redraws from the model's state in Sync. A handler does not switch buttons itself: it
 * calls the model, and Sync copies the result to the widgets. Sync also moves the position bar,
 * which raises the same signal as a drag, so syncing_ marks those changes as the program's own.
 * The constructor makes the widgets first, then the signals, the adapter subscription and the
 * player, whose link needs the video area. Players that are replaced or let go stay in players_
 * until the destructor.
 */
#include "player/ui/play_control_frm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "item/media_item.h"
#include "player/ui/image_button.h"
#include "player/ui/jump_slider.h"
#include "player/ui/muted_look.h"
#include "player/ui/player_view.h"
#include "player/ui/view_player.h"
#include "probe/probe.h"
#include "profiles/data_adapter.h"
#include "profiles/pftools.h"
#include "render/bitmap_image.h"

namespace zv {

namespace {

// The width also goes into the play model's style and sets the position bar's length, so the bar
// is as long as the picture is wide.
constexpr int kPanelWidth = 220, kPanelHeight = 157;
}  // namespace

// The control list's pictures (TPlayControlPicture).
QIcon PlayControlIcon(int index) {
    // The pictures come from the application's style, so a QApplication must exist. An index
    // without a case of its own gets the sound-on picture.
    QStyle* s = QApplication::style();
    switch (index) {
        case pcStop:
            return s->standardIcon(QStyle::SP_MediaStop);
        case pcPause:
            return s->standardIcon(QStyle::SP_MediaPause);
        case pcPlay:
            return s->standardIcon(QStyle::SP_MediaPlay);
        case pcSnapshot:
            return s->standardIcon(QStyle::SP_DialogSaveButton);
        case pcMuted:
            return s->standardIcon(QStyle::SP_MediaVolumeMuted);
        default:
            return s->standardIcon(QStyle::SP_MediaVolume);
    }
}

TPlayControlFrm::TPlayControlFrm(TPfDataAdapter* adapter, QWidget* parent)
    : QFrame(parent), adapter_(adapter), model_(TPlayModel::PanelStyle(kPanelWidth), adapter) {
    setObjectName("TPlayControlFrm");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 4, 8, 4);
    col->setSpacing(3);
    BuildScreen(col);
    BuildTransport(col);
    ConnectControls();
    if (adapter_)
        adapter_->SubscribeItemChanged(icsPlayControl,
                                       [this](TMediaInfo* item) { ItemChanged(item); });
    MakePlayer();
    Sync();
}

void TPlayControlFrm::BuildScreen(QVBoxLayout* col) {
    auto* top = new QHBoxLayout;
    lblPreview = new QLabel(U8("视频预览"), this);
    lblPreview->setObjectName("lblPreview");
    cbbScreen = new QComboBox(this);
    cbbScreen->setObjectName("cbbScreen");
    for (const char* t :
         {"原始比例", "适应屏幕", "4:3 视图", "16:9 视图", "1.85:1 视图", "2.35:1 视图"})
        cbbScreen->addItem(U8(t));
    cbbScreen->setCurrentIndex(0);
    cbbScreen->setEnabled(false);
    top->addWidget(lblPreview);
    top->addStretch(1);
    top->addWidget(cbbScreen);
    col->addLayout(top);

    spnlPlay = new TPlayerView(this);
    spnlPlay->setObjectName("spnlPlay");
    spnlPlay->setFixedSize(kPanelWidth, kPanelHeight);
    spnlPlay->SetText(U8("无视频"));
    col->addWidget(spnlPlay, 0, Qt::AlignHCenter);

    // A child of the video area and in no layout, so it lies over the picture and is centred by
    // hand: (220 - 56) / 2 = 82 across and (157 - 56) / 2 = 50 down.
    sbtbtnCanPlay = new QToolButton(spnlPlay);
    sbtbtnCanPlay->setObjectName("sbtbtnCanPlay");
    sbtbtnCanPlay->setToolTip(U8("开始播放"));
    sbtbtnCanPlay->setIcon(PlayControlIcon(2));
    sbtbtnCanPlay->setIconSize(QSize(40, 40));
    sbtbtnCanPlay->setFixedSize(56, 56);
    sbtbtnCanPlay->move((kPanelWidth - 56) / 2, (kPanelHeight - 56) / 2);
    sbtbtnCanPlay->hide();
}

void TPlayControlFrm::BuildTransport(QVBoxLayout* col) {
    strckbrProcess = new TJumpSlider(Qt::Horizontal, this);
    strckbrProcess->setObjectName("strckbrProcess");
    strckbrProcess->setEnabled(false);
    strckbrProcess->setFixedWidth(kPanelWidth);
    // A filter sees the mouse press before the slider does, so the model hears of the press before
    // the value change that a click on the groove causes.
    strckbrProcess->installEventFilter(this);
    col->addWidget(strckbrProcess, 0, Qt::AlignHCenter);

    auto* times = new QHBoxLayout;
    lblTime = new QLabel("00:00:00", this);
    lblSp1 = new QLabel("/", this);
    lblDuration = new QLabel("00:00:00", this);
    lblTime->setObjectName("lblTime");
    lblSp1->setObjectName("lblSp1");
    lblDuration->setObjectName("lblDuration");
    times->addWidget(lblTime);
    times->addWidget(lblSp1);
    times->addWidget(lblDuration);
    times->addStretch(1);
    col->addLayout(times);

    auto* buttons = new QHBoxLayout;
    btnPlayPause = SmallButton(this, "btnPlayPause", nullptr, QSize(22, 22));
    btnStop = SmallButton(this, "btnStop", nullptr, QSize(22, 22));
    btnSilent = SmallButton(this, "btnSilent", nullptr, QSize(22, 22));
    SetImage(btnPlayPause, pcPlay);
    SetImage(btnStop, pcStop);
    SetImage(btnSilent, pcSoundOn);
    strckbrVolumn = new QSlider(Qt::Horizontal, this);
    strckbrVolumn->setObjectName("strckbrVolumn");
    strckbrVolumn->setRange(0, 128);
    // Set before ConnectControls runs, so this start value does not reach strckbrVolumnChange.
    strckbrVolumn->setValue(64);
    strckbrVolumn->setPageStep(10);
    strckbrVolumn->setTickInterval(20);
    btnSnap = SmallButton(this, "btnSnap", nullptr, QSize(22, 22));
    btnSnap->setToolTip(U8("视频截图"));
    SetImage(btnSnap, pcSnapshot);
    buttons->addWidget(btnPlayPause);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnSilent);
    buttons->addWidget(strckbrVolumn, 1);
    buttons->addWidget(btnSnap);
    col->addLayout(buttons);
}

void TPlayControlFrm::ConnectControls() {
    connect(sbtbtnCanPlay, &QToolButton::clicked, this, [this] { sbtbtnCanPlayClick(); });
    connect(btnPlayPause, &QToolButton::clicked, this, [this] { btnPlayPauseClick(); });
    connect(btnStop, &QToolButton::clicked, this, [this] { btnStopClick(); });
    connect(btnSilent, &QToolButton::clicked, this, [this] { btnSilentClick(); });
    connect(strckbrVolumn, &QSlider::valueChanged, this, [this](int v) { strckbrVolumnChange(v); });
    connect(strckbrProcess, &QSlider::valueChanged, this,
            [this](int v) { strckbrProcessChange(v); });
    connect(cbbScreen, &QComboBox::currentIndexChanged, this,
            [this](int i) { cbbScreenChange(i); });
    connect(btnSnap, &QToolButton::clicked, this, [this] {
        // btnSnapClick throws when the file cannot be written. The exception is caught here
        // because it must not pass through Qt's signal delivery.
        try {
            btnSnapClick();
        } catch (const std::exception& e) {
            QMessageBox::critical(this, QApplication::applicationName(),
                                  QString::fromUtf8(e.what()));
        }
    });
}

TPlayControlFrm::~TPlayControlFrm() {
    // The subscribed callback holds this, so it is taken back before anything is torn down.
    if (adapter_) adapter_->SubscribeItemChanged(icsPlayControl, nullptr);
    // Done in the body, while the model and the widgets used by the players' callbacks still
    // exist. Left to member destruction, players_ would go after model_, being declared before it.
    for (auto& p : players_) p->StopPlay(true);
    players_.clear();
}

// Adds a player to players_ and makes it the current one; earlier players are neither stopped nor
// removed here. The callbacks capture this, so the frame must outlive the players' use of them.
void TPlayControlFrm::MakePlayer() {
    players_.push_back(std::make_unique<TFFPlayer>());
    player_ = players_.back().get();
    player_->OnFileOpen = [this](TObject*, int64_t d, int w, int h, int& sw, int& sh) {
        FFPlayerFileOpen(d, w, h, sw, sh);
    };
    player_->OnPosition = [this](TObject*, int64_t pts) { FFPlayerPosition(pts); };
    // A file of unknown length ends when the player says so, not by its time text.
    player_->OnState = [this](TObject*, TPlayState state) {
        if (state != psEnd) return;
        model_.PlayerEnded();
        Sync();
    };
    // The assignment below destroys the old link. The model is detached first so that it does not
    // keep a pointer to it.
    model_.SetPlayer(nullptr);
    link_ = std::make_unique<TViewPlayer>(*player_, *spnlPlay);
    model_.SetPlayer(link_.get());
    LoadLibs();
}

// A failed load does not stop the panel from being built: the player stays without libraries, and
// the message is logged if there is an adapter. Without an adapter the folder is passed as an
// empty string.
void TPlayControlFrm::LoadLibs() {
    if (player_->AVLibLoaded()) return;
    std::string dir = adapter_ ? adapter_->AppDir() + adapter_->LibDirName() : std::string();
    if (!player_->LoadAVLib(dir) && adapter_) adapter_->AppendLog(player_->LastErrMsg);
}

// After false, FFPlayer() returns null and btnSnapClick gives "", but the player object lives on
// in players_. Each call with true makes a further player, even if one is already in use.
void TPlayControlFrm::SetPlayerActive(bool active) {
    if (active) {
        MakePlayer();
        Sync();
        return;
    }
    model_.LetGo();
    player_ = nullptr;
    spnlPlay->Clear();
    Sync();
}

// The item is kept as a bare pointer and not owned. A null item withdraws the offered file and
// clears the video area.
void TPlayControlFrm::ItemChanged(TMediaInfo* item) {
    item_ = item;
    if (item) {
        model_.Offer(item->SourcePath);
    } else {
        model_.Withdraw();
        spnlPlay->Clear();
    }
    Sync();
}

void TPlayControlFrm::sbtbtnCanPlayClick() {
    model_.CanPlayClick();
    Sync();
}

void TPlayControlFrm::btnPlayPauseClick() {
    model_.PlayPauseClick();
    Sync();
}

void TPlayControlFrm::btnStopClick() {
    model_.StopClick();
    Sync();
}

void TPlayControlFrm::btnSilentClick() {
    model_.SilentClick();
    Sync();
}

void TPlayControlFrm::strckbrVolumnChange(int position) {
    if (!syncing_) model_.VolumeChange(position);
}

void TPlayControlFrm::strckbrProcessChange(int position) {
    // Without this test, the setValue in Sync would come back here as a move by the user and call
    // Sync again from inside itself.
    if (syncing_) return;
    model_.BarChanged(position);
    Sync();
}

void TPlayControlFrm::strckbrProcessMouseDown() { model_.BarPressed(); }

void TPlayControlFrm::cbbScreenChange(int index) { model_.ScreenChange(index); }

// Saves the current picture under a random name in the adapter's output folder, or in the home
// folder when there is no adapter. No player, no bitmap or a bitmap of zero width gives "" and
// writes nothing.
std::string TPlayControlFrm::btnSnapClick() {
    if (!player_) return {};
    TBitmap* bitmap = player_->Snapshot();
    if (!bitmap || bitmap->Width() <= 0) return {};
    QImage image = BitmapToImage(*bitmap);
    std::string dir = adapter_ ? adapter_->OutputDir() : QDir::homePath().toStdString();
    QDir().mkpath(QString::fromStdString(dir));
    std::string path = dir + "/" + TPFTools::RandomLetters16() + ".jpg";
    // The result of mkpath is not looked at, so a folder that could not be made shows up here as a
    // failed save.
    if (!image.save(QString::fromStdString(path), "JPG"))
        throw std::runtime_error("Cannot save the picture " + path);
    if (adapter_) adapter_->SetLog(std::string("截图成功: ") + path);
    return path;
}

// The player reads the display size back through the two references: the panel's fixed 220 x 157,
// whatever the frame size. The frame size itself goes to the model.
void TPlayControlFrm::FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight,
                                       int& screenWidth, int& screenHeight) {
    // The video fills the panel.
    screenWidth = spnlPlay->width();
    screenHeight = spnlPlay->height();
    strckbrProcess->setTickPosition(QSlider::TicksBelow);
    model_.FileOpened(duration, frameWidth, frameHeight);
    Sync();
}

void TPlayControlFrm::FFPlayerPosition(int64_t position) {
    model_.PlayerPosition(position);
    Sync();
}

// Copies the model's state to the widgets. It runs on each position report, so the captions, tick
// interval and style sheet are compared first and set when they differ.
void TPlayControlFrm::Sync() {
    // Stays set to the end, because setMaximum as well as setValue can emit valueChanged: lowering
    // the maximum below the current value moves the handle.
    syncing_ = true;
    const TPlayControls& c = model_.Controls();
    for (QWidget* w : std::initializer_list<QWidget*>{strckbrProcess, cbbScreen, btnSnap})
        w->setEnabled(c.Bar);
    btnPlayPause->setEnabled(c.PlayPause);
    btnStop->setEnabled(c.Stop);
    btnSilent->setEnabled(c.Silent);
    strckbrVolumn->setEnabled(c.Volume);
    ShowMuted(strckbrVolumn, model_.Muted());
    SetImage(btnPlayPause, c.PlayPausePicture);
    SetImage(btnSilent, c.SilentPicture);
    sbtbtnCanPlay->setVisible(c.CanPlayVisible);
    const QString caption = model_.NoVideo() ? U8("无视频") : QString();
    if (spnlPlay->Text() != caption) spnlPlay->SetText(caption);
    lblTime->setText(QString::fromStdString(model_.TimeText()));
    lblDuration->setText(QString::fromStdString(model_.DurationText()));

    const TTimeBar& bar = model_.Bar();
    // The maximum goes before the value, since a slider clamps its value to the range. With an old
    // maximum of 100, a position of 500 out of 1000 would end up at 100.
    strckbrProcess->setMaximum(bar.Maximum());
    if (strckbrProcess->tickInterval() != bar.TickFrequency())
        strckbrProcess->setTickInterval(bar.TickFrequency());
    strckbrProcess->setValue(bar.Position());
    // A handle of zero width hides it while the bar stays in place. An empty style sheet brings
    // the normal handle back.
    const QString handle = bar.SliderVisible() ? QString() : "QSlider::handle { width: 0px; }";
    if (strckbrProcess->styleSheet() != handle) strckbrProcess->setStyleSheet(handle);
    syncing_ = false;
}

// Shown on every position report: an unchanged picture is not set again.
void TPlayControlFrm::SetImage(QToolButton* button, int index) { zv::SetImage(button, index); }

// The zv:: is needed: the bare name would find this member and recurse.
int TPlayControlFrm::ImageIndex(const QToolButton* button) { return zv::ImageIndex(button); }

bool TPlayControlFrm::eventFilter(QObject* watched, QEvent* event) {
    // Filters run before a disabled widget discards its mouse events, so the enabled state is
    // tested here. Press and release are both reported to the model as BarPressed.
    if (watched == strckbrProcess && strckbrProcess->isEnabled() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease))
        strckbrProcessMouseDown();
    // The event is not swallowed, so the slider still does its own jump and drag.
    return QFrame::eventFilter(watched, event);
}

}  // namespace zv
