/*
 * Builds a panel of collapsible parameter sections and keeps its boxes and the adapter's current
 * item in step. The adapter's two events bring in a new profile or item: the sections are enabled
 * or locked first, then the fill methods load the lists and select the item's values. The other
 * way round, a user's choice in a drop-down list runs through a connected handler into Apply, and
 * then on to the quick panel and the item's row, or back to a refill when the item refuses.
 * Loading or enabling a section whose frame is not made yet does nothing. The adapter must outlive
 * the panel, whose destructor still calls it.
 */
#include "profiles/ui/all_params_frm.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QTime>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "item/media_item.h"
#include "item/source_tracks.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "profiles/ui/panel_boxes.h"

namespace zv {

namespace {

// Indexed by TSection, so the order here must follow that enum.
const char* const kSectionTitles[TAllParamsFrm::kSectionCount] = {" 一般设置", " 视频设置",
                                                                  " 音频设置", " 标签数据设置"};
// Each text must be a whole number and a percent sign: the volume edit strips the sign and parses
// the rest. "100%" has to stay in the list, because it is selected by its text as the starting and
// the cleared state.
const char* const kVolumes[] = {"0%", "20%", "50%", "100%", "150%", "200%", "300%"};
const char* const kZeroTime = "00:00:00";
// The box ends at 82 + 122 = 204, just inside the stripes' right edge of 206.
constexpr int kBoxLeft = 82;
constexpr int kBoxWidth = 122;
constexpr int kStripeRight = 206;
constexpr int kStripeBottom = 240;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The value paired with the box's selected text; false when there is none.
bool PairedValue(const QComboBox* box, int index, const TOptList& items, const TOptList& values,
                 std::string& value) {
    // Either list may be absent in a setting; the choice then stands for no value and the edit is
    // dropped.
    if (!items || !values) return false;
    int pos = items->IndexOf(S(box->itemText(index)));
    // The two lists are paired by position. An entry without a counterpart, such as the fifth text
    // against four values, gives no value instead of reading past the end.
    if (pos < 0 || pos >= values->Count()) return false;
    value = (*values)[pos];
    return true;
}

// The value of a box's chosen entry: its text.
auto TextOf(const QComboBox* box) {
    // Only the box pointer is captured; the text is read when the user chooses, since the box is
    // refilled many times after this is built.
    return [box](const TMediaItem&, int index, std::string& value) {
        value = S(box->itemText(index));
        return true;
    };
}

// The value of a box's chosen entry: the entry paired with it in the item's
// current setting (video or audio); none without that setting.
template <class TSetting>
auto PairedOf(const QComboBox* box, const TSetting* TMediaInfo::*setting, TOptList TSetting::*items,
              TOptList TSetting::*values) {
    return [=](const TMediaItem& item, int index, std::string& value) {
        // Looked up at each choice and not once when connecting, because the current item and its
        // setting change while the box stays the same.
        const TSetting* s = item.Info().*setting;
        return s && PairedValue(box, index, s->*items, s->*values, value);
    };
}

// Fills box with the names of settings and selects the item's own setting,
// or the profile's default (by name) when the item has none of them; false,
// the box untouched, when there are no settings.
template <class TSetting>
bool FillSettingBox(QComboBox* box, const std::vector<std::unique_ptr<TSetting>>& settings,
                    const TSetting* own, const std::string& defaultName) {
    // Leaves before the clear, so the caller decides what an empty list of settings means; both
    // callers clear and disable the whole section.
    if (settings.empty()) return false;
    box->clear();
    int pos = -1, def = -1;
    for (const auto& s : settings) {
        // The item's setting is recognised by address, not by name, so it must point into this
        // profile's own list. The count before adding is the index the entry is about to get.
        if (s.get() == own && pos < 0) pos = box->count();
        if (s->Name == defaultName && def < 0) def = box->count();
        box->addItem(Q(s->Name));
    }
    // With neither found the index is -1 and the box shows no selection. Selecting from code does
    // not emit activated, so filling a box never writes back into the item.
    box->setCurrentIndex(pos >= 0 ? pos : def);
    return true;
}

// Blanks around the number are accepted. On failure value is 0 and the result false, and the
// callers choose their own fallback.
bool ToInt(const std::string& text, int& value) {
    bool ok = false;
    value = QString::fromStdString(text).trimmed().toInt(&ok);
    return ok;
}

QTime TimeOf(const QString& text) {
    // Only the first eight characters count, so "00:01:30.500" is read as 00:01:30. Text that is
    // no time of day, such as "25:00:00" or an empty one, becomes midnight.
    QTime t = QTime::fromString(text.left(8), "HH:mm:ss");
    return t.isValid() ? t : QTime(0, 0);
}

QTimeEdit* MakeTimeBox(QWidget* parent, const char* name) {
    auto* box = new QTimeEdit(parent);
    box->setObjectName(name);
    box->setDisplayFormat("HH:mm:ss");
    box->setTime(QTime(0, 0));
    box->setEnabled(false);
    return box;
}

}  // namespace

TParamCommenFrm::TParamCommenFrm(QWidget* parent) : QFrame(parent) {
    setObjectName("TParamCommenFrm");
    lblExtName = new QLabel(QString::fromUtf8("文件扩展名:"), this);
    cbbExtName = MakeBox(this, "cbbExtName");
    lblStartTime = new QLabel(QString::fromUtf8("开始时间:"), this);
    sTimePickerStart = MakeTimeBox(this, "sTimePickerStart");
    lblEndTime = new QLabel(QString::fromUtf8("结束时间:"), this);
    sTimePickerEnd = MakeTimeBox(this, "sTimePickerEnd");
    const QWidget* row[][2] = {
        {lblExtName, cbbExtName}, {lblStartTime, sTimePickerStart}, {lblEndTime, sTimePickerEnd}};
    // Rows use the same height as the striped sections, so the second starts at y = 28 and the
    // third at 56.
    for (int i = 0; i < 3; ++i) {
        const int y = i * TParamStripedFrm::kRowHeight;
        const_cast<QWidget*>(row[i][0])->setGeometry(4, y + 3, 74, 22);
        const_cast<QWidget*>(row[i][1])->setGeometry(kBoxLeft, y + 3, kBoxWidth, 22);
    }
    // Three rows of 28 and a margin of 4 make 88. The height is fixed because the children are
    // placed by hand, with no layout to report a size.
    setFixedHeight(3 * TParamStripedFrm::kRowHeight + 4);
}

// Takes the next free row and makes the frame just tall enough for it: the second call places its
// row at y = 28 and sets the height to 56. The order of the calls is therefore the order on
// screen.
QComboBox* TParamStripedFrm::AddRow(const char* caption, const char* boxName, QLabel*& label) {
    const int y = rows_++ * kRowHeight;
    label = new QLabel(QString::fromUtf8(caption), this);
    label->setGeometry(4, y + 3, kLabelColumn - 6, 22);
    QComboBox* box = MakeBox(this, boxName);
    box->setGeometry(kBoxLeft, y + 3, kBoxWidth, 22);
    setFixedHeight(rows_ * kRowHeight);
    return box;
}

void TParamStripedFrm::paintEvent(QPaintEvent* event) {
    // The frame is drawn first and the stripes over it; the labels and boxes are child widgets and
    // appear on top of both.
    QFrame::paintEvent(event);
    QPainter p(this);
    // Colours of the design, written as red, green, blue.
    const QColor even(0xDC, 0xE9, 0xF2), odd(0xF5, 0xFA, 0xFF);
    // Stripes are painted down to a fixed depth, whatever the number of rows; the widget's own
    // height cuts off the surplus. Even rows, counted from 0, get the darker colour.
    for (int row = 0, y = 0; y < kStripeBottom; ++row, y += kRowHeight)
        p.fillRect(QRect(1, y, kStripeRight - 1, kRowHeight), row % 2 == 0 ? even : odd);
    p.setPen(QColor(0xC6, 0xC6, 0xC6));
    // At x = 78 the line runs in the gap between the labels, which end at 76, and the boxes, which
    // begin at 82.
    p.drawLine(kLabelColumn, 0, kLabelColumn, height());
}

TParamVideoFrm::TParamVideoFrm(QWidget* parent) : TParamStripedFrm(parent) {
    setObjectName("TParamVideoFrm");
    cbbVCdec = AddRow("视频编码器:", "cbbVCdec", lblVEncdc);
    cbbFrmSize = AddRow("视频分辨率:", "cbbFrmSize", lblFrmSize);
    cbbBitrate = AddRow("比特率:", "cbbBitrate", lblVbitrate);
    cbbFRate = AddRow("帧率:", "cbbFRate", lblFRate);
    cbbZoom = AddRow("缩放模式:", "cbbZoom", lblZoom);
    cbbScreen = AddRow("宽高比:", "cbbScreen", lblScreen);
}

TParamAudioFrm::TParamAudioFrm(QWidget* parent) : TParamStripedFrm(parent) {
    setObjectName("TParamAudioFrm");
    cbbACdc = AddRow("音频编码器:", "cbbACdc", lblACdec);
    cbbSRate = AddRow("采样率:", "cbbSRate", lblSRate);
    cbbABitrate = AddRow("码率:", "cbbABitrate", lblABitrate);
    cbbAChanel = AddRow("声道:", "cbbAChanel", lblAChanel);
    cbbVolumn = AddRow("音量:", "cbbVolumn", lblVolumn);
    // This list does not depend on a profile, so it is filled once here. EnableAudio must not
    // clear it, as nothing would fill it again.
    for (const char* v : kVolumes) cbbVolumn->addItem(QString::fromUtf8(v));
    cbbVolumn->setCurrentText("100%");
    // Must stay the last row: hiding it only shortens the frame, and a row below it would be cut
    // off.
    cbbATrack = AddRow("音轨:", "cbbATrack", lblATrack);
    // Track names are longer than the box: the list opens wider.
    cbbATrack->view()->setMinimumWidth(280);
    // Adding the track row has grown the frame to six rows, 168 high; this brings it back to five,
    // 140, until a source with several tracks is shown.
    ShowTrackRow(false);
}

// Row and height change together, so that a hidden track row leaves no empty stripe at the bottom.
void TParamAudioFrm::ShowTrackRow(bool shown) {
    lblATrack->setVisible(shown);
    cbbATrack->setVisible(shown);
    setFixedHeight((shown ? 6 : 5) * kRowHeight);
}

TAllParamsFrm::TAllParamsFrm(TPfDataAdapter* adapter, TItemHost host, QWidget* parent)
    : QFrame(parent), adapter_(adapter), host_(std::move(host)) {
    setObjectName("TAllParamsFrm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panelAPHeader_ = new QLabel(QString::fromUtf8("详细转换参数设置"), this);
    panelAPHeader_->setObjectName("panelAPHeader");
    panelAPHeader_->setFixedHeight(kTitleHeight);
    panelAPHeader_->setAlignment(Qt::AlignCenter);
    layout->addWidget(panelAPHeader_);

    scrlbxAPContent_ = new QScrollArea(this);
    scrlbxAPContent_->setObjectName("scrlbxAPContent");
    scrlbxAPContent_->setWidgetResizable(true);
    scrlbxAPContent_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrlbxAPContent_->setFrameShape(QFrame::NoFrame);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    sfrmbrParams_ = new QWidget;
    sfrmbrParams_->setObjectName("sfrmbrParams");
    barLayout_ = new QVBoxLayout(sfrmbrParams_);
    barLayout_->setContentsMargins(0, 0, 0, 0);
    barLayout_->setSpacing(0);
    for (int i = 0; i < kSectionCount; ++i) {
        auto* title = new QToolButton(sfrmbrParams_);
        title->setObjectName(QString("sfrmbrParamsTitle%1").arg(i));
        title->setText(QString::fromUtf8(kSectionTitles[i]));
        title->setCheckable(true);
        title->setFixedHeight(kTitleHeight);
        title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        title->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // A click and a setChecked from code both arrive here, so the title's checked state and
        // its frame cannot drift apart.
        connect(title, &QToolButton::toggled, this, [this, i](bool on) { OpenSection(i, on); });
        barLayout_->addWidget(title);
        sections_[i].Title = title;
    }
    // The stretch keeps the titles together at the top when sections are closed. Frames are
    // inserted directly below their titles, so it remains last.
    barLayout_->addStretch(1);
    scrlbxAPContent_->setWidget(sfrmbrParams_);
    layout->addWidget(scrlbxAPContent_, 1);

    panelAPFooter_ = new QWidget(this);
    panelAPFooter_->setObjectName("panelAPFooter");
    panelAPFooter_->setFixedHeight(8);
    layout->addWidget(panelAPFooter_);

    // Hidden before the loop below, which skips hidden sections; the tag-data frame is thus not
    // made until a profile with tag data appears.
    sections_[psMetadata].Title->hide();
    for (int i = 0; i < kSectionCount; ++i)
        if (SectionVisible(i)) OpenSection(i, true);

    // Subscribed last, when the general, video and audio frames already exist for the handlers to
    // fill.
    adapter_->SubscribeProfileChosen(pcsFullParams,
                                     [this](const TProfile* p) { OnProfileChosen(p); });
    adapter_->SubscribeItemChanged(icsFullParams, [this](TMediaInfo* i) { OnItemChanged(i); });
}

TAllParamsFrm::~TAllParamsFrm() {
    // The handlers hold a pointer to this panel, so they are removed before it goes; an event
    // arriving later would call into a destroyed object.
    adapter_->SubscribeProfileChosen(pcsFullParams, nullptr);
    adapter_->SubscribeItemChanged(icsFullParams, nullptr);
}

// Called once per section, by OpenSection. The member pointer is assigned before the matching
// connect method runs, because that method reads the boxes through it.
QFrame* TAllParamsFrm::MakeSection(int section) {
    QFrame* frame = nullptr;
    switch (section) {
        case psGeneral:
            frame = general_ = new TParamCommenFrm(sfrmbrParams_);
            ConnectGeneral();
            break;
        case psVideo:
            frame = video_ = new TParamVideoFrm(sfrmbrParams_);
            ConnectVideo();
            break;
        case psAudio:
            frame = audio_ = new TParamAudioFrm(sfrmbrParams_);
            ConnectAudio();
            break;
        default:
            frame = metadata_ = new TParamMetadataFrm(sfrmbrParams_);
            break;
    }
    // Right below its title.
    barLayout_->insertWidget(barLayout_->indexOf(sections_[section].Title) + 1, frame);
    return frame;
}

// Safe to call with the state already reached. When called from code, setChecked emits toggled and
// enters here a second time, but the title then matches open and the nesting ends. After a click
// the title has already changed, so there is no second round.
void TAllParamsFrm::OpenSection(int section, bool open) {
    TSectionSlot& s = sections_[section];
    if (open && !s.Frame) s.Frame = MakeSection(section);
    // A section whose title is hidden keeps its frame hidden too, even if it is opened.
    if (s.Frame) s.Frame->setVisible(open && SectionVisible(section));
    if (s.Title->isChecked() != open) s.Title->setChecked(open);
}

bool TAllParamsFrm::SectionOpen(int section) const { return sections_[section].Title->isChecked(); }

bool TAllParamsFrm::SectionVisible(int section) const {
    // Asks whether the title was hidden explicitly. isVisible would be false for all titles until
    // the window itself is shown, and the constructor would then open nothing.
    return !sections_[section].Title->isHidden();
}

void TAllParamsFrm::UpdateMetadataSection() {
    TMediaInfo* item = adapter_->CurrentItem();
    // Without an item or profile there is nothing to decide by, so the section stays as it is.
    if (!item || !item->Profile) return;
    const bool show = item->Profile->Metadata != nullptr;
    // The title must be shown before OpenSection, which checks it before showing the frame. When
    // there is no tag data the frame is hidden directly and the title keeps its checked state.
    sections_[psMetadata].Title->setVisible(show);
    if (show)
        OpenSection(psMetadata, true);
    else if (sections_[psMetadata].Frame)
        sections_[psMetadata].Frame->hide();
}

void TAllParamsFrm::OnProfileChosen(const TProfile* profile) {
    UpdateMetadataSection();
    if (adapter_->CurrentItem() && profile) {
        // Enabling comes before filling: a profile without video or audio settings makes the fill
        // clear and disable that section, and the reverse order would enable the emptied boxes
        // again.
        EnableSections(false, true);
        FillSections();
    }
}

void TAllParamsFrm::OnItemChanged(TMediaInfo* item) {
    UpdateMetadataSection();
    if (item && item->Profile) {
        // An item being converted is still shown with its values, but its boxes are locked.
        EnableSections(false, !item->Converting);
        FillSections();
    } else {
        // Without an item or its profile the boxes are emptied, so no values of the previous item
        // remain on view.
        EnableSections(true, false);
    }
}

void TAllParamsFrm::FillSections() {
    FillGeneral();
    FillVideo();
    FillAudio();
}

void TAllParamsFrm::EnableSections(bool clear, bool enabled) {
    EnableGeneral(clear, enabled);
    EnableVideo(clear, enabled);
    EnableAudio(clear, enabled);
}

// Refills only the boxes below the codec box; the codec selection itself is left alone.
void TAllParamsFrm::RefreshVideo() { FillVideoSubItems(); }

void TAllParamsFrm::RefreshAudio() { FillAudioSubItemData(); }

// ---- general

void TAllParamsFrm::FillGeneral() {
    TMediaInfo* item = adapter_->CurrentItem();
    if (!general_ || !item || !item->Profile) return;
    const TProfile* p = item->Profile;
    // The item's own extension, which starts as the profile's.
    int pos = PositionIn(p->ExtNames, item->Ext);
    // An extension the profile does not list falls back to the profile's default one. This changes
    // only what the box shows; the item keeps its own.
    if (pos < 0) pos = PositionIn(p->ExtNames, p->ExtName);
    FillBox(general_->cbbExtName, p->ExtNames, pos);
    general_->sTimePickerEnd->setTime(TimeOf(Q(item->EndTimeText)));
}

void TAllParamsFrm::EnableGeneral(bool clear, bool enabled) {
    if (!general_) return;
    if (clear) {
        general_->cbbExtName->clear();
        general_->sTimePickerStart->setTime(QTime(0, 0));
        general_->sTimePickerEnd->setTime(QTime(0, 0));
    }
    // Clearing and enabling are independent, so a locked item can keep its values on screen.
    general_->cbbExtName->setEnabled(enabled);
}

void TAllParamsFrm::ConnectGeneral() {
    QComboBox* ext = general_->cbbExtName;
    // The flags after the setter are the peers' rows, the quick panel and the current row: a new
    // extension shows in the rows but not in the quick panel.
    ConnectEdit({ext, TextOf(ext),
                 [](TMediaItem& it, const std::string& v) { return it.SetExt(v); }, true, false,
                 true});
    // editingFinished waits until the user is done, so half-typed times are not judged, and times
    // set by code do not trigger the check.
    connect(general_->sTimePickerStart, &QTimeEdit::editingFinished, this,
            &TAllParamsFrm::StartTimeChanged);
}

void TAllParamsFrm::StartTimeChanged() {
    TMediaInfo* info = adapter_->CurrentItem();
    if (!general_ || !info) return;
    const QTime start = general_->sTimePickerStart->time();
    // Compared with the end box, not with the item's text. With an end of 00:02:00 a start of
    // 00:01:59 is kept, while 00:02:00 is refused because the clip would be empty. The start goes
    // to the current item only, not through Apply to its peers.
    if (general_->sTimePickerEnd->time() > start) {
        info->StartTimeText = S(start.toString("HH:mm:ss"));
    } else {
        general_->sTimePickerStart->setTime(QTime(0, 0));
        Warn(QString::fromUtf8("开始时间不能大于或等于结束时间"));
    }
}

void TAllParamsFrm::Warn(const QString& text) {
    QMessageBox::warning(window(), window()->windowTitle(), text, QMessageBox::Ok);
}

// ---- video

void TAllParamsFrm::FillVideo() {
    TMediaInfo* item = adapter_->CurrentItem();
    if (!video_ || !item || !item->Profile) return;
    const TProfile* p = item->Profile;
    // With no video settings the boxes are emptied and locked, and the lists below the codec box
    // are not filled.
    if (!FillSettingBox(video_->cbbVCdec, p->VideoCodecs, item->VideoSettings, p->DefVideoCodec))
        return EnableVideo(true, false);
    FillVideoSubItems();
}

void TAllParamsFrm::FillVideoSubItems() {
    TMediaInfo* item = adapter_->CurrentItem();
    // An item without a video setting has no lists to show, so the boxes are left as they are.
    if (!video_ || !item || !item->VideoSettings) return;
    const TVideoCodc* v = item->VideoSettings;
    // The item stores the value while the box shows the paired text, so the position found among
    // the values selects the entry at the same place. The two lists must keep the same order.
    FillBox(video_->cbbFrmSize, v->SizeItems, PositionIn(v->SizeValues, item->FrameSize));
    FillBox(video_->cbbScreen, v->AspectItems, AspectPosition(v->AspectValues, item->Aspect));
    // The bitrate is stored as the text shown, so it is searched among the items themselves;
    // ConnectVideo writes it back the same way.
    FillBox(video_->cbbBitrate, v->BitrateItems, PositionIn(v->BitrateItems, item->VideoBitrate));
    FillBox(video_->cbbFRate, v->FrameRateItems, PositionIn(v->FrameRateValues, item->FrameRate));
    FillBox(video_->cbbZoom, v->ZoomItems, PositionIn(v->ZoomValues, item->Zoom));
}

void TAllParamsFrm::EnableVideo(bool clear, bool enabled) {
    if (!video_) return;
    for (QComboBox* box : {video_->cbbVCdec, video_->cbbFrmSize, video_->cbbBitrate,
                           video_->cbbFRate, video_->cbbZoom, video_->cbbScreen}) {
        // Clearing from code does not emit activated, so the item's values are not touched.
        if (clear) box->clear();
        box->setEnabled(enabled);
    }
}

void TAllParamsFrm::ConnectVideo() {
    TParamVideoFrm* f = video_;
    // Connected separately because a new setting replaces the lists of all the other boxes in the
    // section.
    ConnectSettingChoice(f->cbbVCdec, &TMediaItem::ChooseVideoSetting,
                         &TAllParamsFrm::FillVideoSubItems);
    constexpr auto v = &TMediaInfo::VideoSettings;
    // The frame rate, zoom and aspect enter neither the estimate nor the rows.
    const TBoxEdit edits[] = {
        {f->cbbFrmSize, PairedOf(f->cbbFrmSize, v, &TVideoCodc::SizeItems, &TVideoCodc::SizeValues),
         [](TMediaItem& it, const std::string& s) { return it.SetFrameSize(s); }, true, true, true},
        {f->cbbBitrate, TextOf(f->cbbBitrate),
         [](TMediaItem& it, const std::string& s) { return it.SetVideoBitrate(s); }, true, true,
         true},
        {f->cbbFRate,
         PairedOf(f->cbbFRate, v, &TVideoCodc::FrameRateItems, &TVideoCodc::FrameRateValues),
         [](TMediaItem& it, const std::string& s) {
             it.SetFrameRate(s);
             // Reported as taken in every case, so this choice never leads to a refill.
             return true;
         },
         false, false, false},
        {f->cbbZoom, PairedOf(f->cbbZoom, v, &TVideoCodc::ZoomItems, &TVideoCodc::ZoomValues),
         [](TMediaItem& it, const std::string& s) {
             // Written straight to the field, with no setter that could refuse it.
             it.Info().Zoom = s;
             return true;
         },
         false, false, false},
        {f->cbbScreen,
         PairedOf(f->cbbScreen, v, &TVideoCodc::AspectItems, &TVideoCodc::AspectValues),
         [](TMediaItem& it, const std::string& s) {
             it.Info().Aspect = s;
             return true;
         },
         false, true, false},
    };
    // ConnectEdit copies each entry into its handler; the array is local and ends with this
    // method.
    for (const TBoxEdit& e : edits) ConnectEdit(e);
}

// ---- audio

void TAllParamsFrm::FillAudio() {
    TMediaInfo* item = adapter_->CurrentItem();
    if (!audio_ || !item || !item->Profile) return;
    const TProfile* p = item->Profile;
    // Without audio settings, as the video section: nothing of an earlier profile stays.
    if (!FillSettingBox(audio_->cbbACdc, p->AudioCodecs, item->AudioSettings, p->DefAudioCodec))
        return EnableAudio(true, false);
    FillAudioSubItemData();
    // The tracks come from the source and not from the setting, so they are filled apart and not
    // by RefreshAudio.
    FillAudioTrack();
}

// Entries: the main track (as before), each of the source's tracks, and
// every track where the container keeps them all; the item's choice selected.
void TAllParamsFrm::FillAudioTrack() {
    TMediaItem* item = CurrentMediaItem();
    // Emptied before the count is checked, so that tracks of an earlier source do not remain in
    // the hidden row.
    audio_->cbbATrack->clear();
    const std::vector<TSourceAudio> tracks =
        item ? SourceAudioTracks(item->Probe()) : std::vector<TSourceAudio>{};
    audio_->ShowTrackRow(tracks.size() > 1);
    // Also covers a missing item, which yields no tracks; below this line item is not null.
    if (tracks.size() <= 1) return;
    // Each entry carries a number as its data: 0 for the main track, the source track's own
    // number, or -1 for all tracks. The track handler in ConnectAudio decodes the same numbers.
    audio_->cbbATrack->addItem(QString::fromUtf8("主音轨 (默认)"), 0);
    for (const TSourceAudio& t : tracks) audio_->cbbATrack->addItem(Q(t.Label), t.Number);
    const TAudioTrackSetting& chosen = item->Info().AudioTrack;
    // The entry is also offered when the item already keeps all tracks, even if its extension
    // would not call for it; otherwise the current choice would have nothing to select.
    if (KeepsAllAudioTracks(item->Info().Ext) || chosen.KeepAll)
        audio_->cbbATrack->addItem(QString::fromUtf8("全部音轨"), -1);
    const int data = chosen.KeepAll ? -1 : chosen.Track;
    // A chosen track that this source does not have gives -1 from findData, which is raised to 0
    // and selects the main track.
    audio_->cbbATrack->setCurrentIndex(std::max(0, audio_->cbbATrack->findData(data)));
    audio_->cbbATrack->setToolTip(audio_->cbbATrack->currentText());
}

void TAllParamsFrm::FillAudioSubItemData() {
    TMediaInfo* item = adapter_->CurrentItem();
    if (!audio_ || !item || !item->AudioSettings) return;
    const TAudioCodc* a = item->AudioSettings;
    // Sample rate and audio bitrate are matched among the shown texts, but channels among the
    // values paired with them. ConnectAudio reads the boxes back in the same way.
    FillBox(audio_->cbbSRate, a->SampleRateItems, PositionIn(a->SampleRateItems, item->SampleRate));
    FillBox(audio_->cbbABitrate, a->BitrateItems, PositionIn(a->BitrateItems, item->AudioBitrate));
    FillBox(audio_->cbbAChanel, a->ChannelItems, PositionIn(a->ChannelValues, item->Channels));
}

void TAllParamsFrm::EnableAudio(bool clear, bool enabled) {
    if (!audio_) return;
    if (clear) {
        // The volume box is missing here on purpose of its fixed list: it is only set back to
        // 100%, while the others get new entries from the next fill.
        for (QComboBox* box :
             {audio_->cbbACdc, audio_->cbbSRate, audio_->cbbABitrate, audio_->cbbAChanel})
            box->clear();
        audio_->cbbVolumn->setCurrentText("100%");
        audio_->cbbATrack->clear();
        audio_->ShowTrackRow(false);
    }
    for (QComboBox* box : {audio_->cbbACdc, audio_->cbbSRate, audio_->cbbABitrate,
                           audio_->cbbAChanel, audio_->cbbVolumn, audio_->cbbATrack})
        box->setEnabled(enabled);
}

void TAllParamsFrm::ConnectAudio() {
    TParamAudioFrm* f = audio_;
    ConnectSettingChoice(f->cbbACdc, &TMediaItem::ChooseAudioSetting,
                         &TAllParamsFrm::FillAudioSubItemData);
    const TBoxEdit edits[] = {
        {f->cbbSRate, TextOf(f->cbbSRate),
         [](TMediaItem& it, const std::string& s) {
             int hertz = 0;
             // An entry that is no number is passed on as 0, and SetSampleRate decides whether to
             // take it.
             if (!ToInt(s, hertz)) hertz = 0;
             return it.SetSampleRate(hertz);
         },
         false, false, false},
        {f->cbbABitrate, TextOf(f->cbbABitrate),
         [](TMediaItem& it, const std::string& s) { return it.SetAudioBitrate(s); }, true, true,
         true},
        {f->cbbAChanel,
         PairedOf(f->cbbAChanel, &TMediaInfo::AudioSettings, &TAudioCodc::ChannelItems,
                  &TAudioCodc::ChannelValues),
         [](TMediaItem& it, const std::string& s) {
             int channels = 0;
             if (!ToInt(s, channels)) channels = 0;
             return it.SetChannels(channels);
         },
         false, false, false},
        {f->cbbVolumn,
         [f](const TMediaItem&, int index, std::string& value) {
             // The sign is removed from a copy, so "150%" gives "150" and the box keeps its text.
             value = S(f->cbbVolumn->itemText(index).remove('%'));
             return true;
         },
         [](TMediaItem& it, const std::string& s) {
             int percent = 0;
             // Text that cannot be read as a number means unchanged loudness, 100, rather than
             // silence.
             if (!ToInt(s, percent)) percent = 100;
             return it.SetVolume(percent);
         },
         false, false, false},
    };
    for (const TBoxEdit& e : edits) ConnectEdit(e);
    // Not made through ConnectEdit, because the choice lies in the entry's number and not in its
    // text.
    connect(f->cbbATrack, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        if (!item) return;
        const int data = f->cbbATrack->itemData(index).toInt();
        // Data 2 becomes track 2 without keep-all, and -1 becomes track 0 with keep-all.
        // FillAudioTrack makes the reverse step.
        const TAudioTrackSetting track{data < 0 ? 0 : data, data < 0};
        // Set before the change is tried; after a refusal the refill puts back the text of the
        // item's real choice.
        f->cbbATrack->setToolTip(f->cbbATrack->itemText(index));
        // The size estimate follows: the row shows it.
        if (!Apply(item, [&](TMediaItem& it) { return it.SetAudioTrack(track); }))
            return Refused(item);
        Changed(item, false, true);
    });
}

// ---- shared

TMediaItem* TAllParamsFrm::CurrentMediaItem() const {
    // The zv:: is needed: inside the class the plain name finds this method, which hides the free
    // function.
    return zv::CurrentMediaItem(host_, *adapter_);
}

void TAllParamsFrm::ConnectEdit(const TBoxEdit& edit) {
    // activated comes only from the user, so refilling a box cannot start another edit. The
    // handler keeps its own copy of edit, as the caller's entry may be gone by then.
    connect(edit.Box, &QComboBox::activated, this, [this, edit](int index) {
        TMediaItem* item = CurrentMediaItem();
        std::string value;
        // The value is worked out once, from the current item, and the same value is offered to
        // its peers. An entry without a value ends here with no change and no refill.
        if (!item || !edit.ValueOf(*item, index, value)) return;
        if (!Apply(
                item, [&](TMediaItem& it) { return edit.Set(it, value); }, edit.ShowRows))
            return Refused(item);
        // Only the current item's refusal skips this step and reloads the boxes instead.
        Changed(item, edit.Quick, edit.Row);
    });
}

void TAllParamsFrm::ConnectSettingChoice(QComboBox* box,
                                         bool (TMediaItem::*choose)(const std::string& name),
                                         void (TAllParamsFrm::*refill)()) {
    connect(box, &QComboBox::activated, this, [this, box, choose, refill](int index) {
        const std::string name = S(box->itemText(index));
        TMediaItem* item = CurrentMediaItem();
        // A name the profile does not have changes nothing, quietly.
        if (!Apply(item, [&](TMediaItem& it) {
                if (!(it.*choose)(name)) return false;
                // Part of the change itself, so each item that takes the setting also gets a new
                // size estimate.
                it.RefreshSize();
                return true;
            }))
            return;
        (this->*refill)();
        // Comes after the refill, so this section already shows the new setting's lists when the
        // quick panel and the row are told.
        Changed(item, true, true);
    });
}

bool TAllParamsFrm::Apply(TMediaItem* item, const std::function<bool(TMediaItem&)>& change,
                          bool showRows) {
    return ApplyToPeers(host_, *adapter_, item, change, showRows);
}

void TAllParamsFrm::Changed(TMediaItem* item, bool quick, bool row) {
    // Both callbacks are optional, and calling an empty std::function would throw.
    if (quick && quickRefresh_) quickRefresh_();
    if (row && host_.RowChanged) host_.RowChanged(item);
}

void TAllParamsFrm::Refused(TMediaItem* item) {
    LogRefused(*adapter_, *item);
    // Reselecting from code emits no activated, so the refused choice is not tried again.
    FillSections();  // the boxes show the item's values again
}

}  // namespace zv
