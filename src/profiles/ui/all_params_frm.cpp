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

namespace zv {

namespace {

const char* const kSectionTitles[TAllParamsFrm::kSectionCount] = {" 一般设置", " 视频设置",
                                                                  " 音频设置", " 标签数据设置"};
const char* const kVolumes[] = {"0%", "20%", "50%", "100%", "150%", "200%", "300%"};
const char* const kZeroTime = "00:00:00";
constexpr int kBoxLeft = 82;
constexpr int kBoxWidth = 122;
constexpr int kStripeRight = 206;
constexpr int kStripeBottom = 240;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QComboBox* MakeBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    box->setEnabled(false);
    return box;
}

// Fills box with list and selects position (-1: none); an absent list clears it.
void FillBox(QComboBox* box, const TOptList& list, int position) {
    box->clear();
    if (!list) return;
    for (const std::string& s : *list) box->addItem(Q(s));
    box->setCurrentIndex(position);
}

int PositionIn(const TOptList& list, const std::string& text) {
    return list ? list->IndexOf(text) : -1;
}

// The value paired with the box's selected text; false when there is none.
bool PairedValue(const QComboBox* box, int index, const TOptList& items, const TOptList& values,
                 std::string& value) {
    if (!items || !values) return false;
    int pos = items->IndexOf(S(box->itemText(index)));
    if (pos < 0 || pos >= values->Count()) return false;
    value = (*values)[pos];
    return true;
}

bool ToInt(const std::string& text, int& value) {
    bool ok = false;
    value = QString::fromStdString(text).trimmed().toInt(&ok);
    return ok;
}

QTime TimeOf(const QString& text) {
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
    for (int i = 0; i < 3; ++i) {
        const int y = i * TParamStripedFrm::kRowHeight;
        const_cast<QWidget*>(row[i][0])->setGeometry(4, y + 3, 74, 22);
        const_cast<QWidget*>(row[i][1])->setGeometry(kBoxLeft, y + 3, kBoxWidth, 22);
    }
    setFixedHeight(3 * TParamStripedFrm::kRowHeight + 4);
}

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
    QFrame::paintEvent(event);
    QPainter p(this);
    // Colours of the design, written as red, green, blue.
    const QColor even(0xDC, 0xE9, 0xF2), odd(0xF5, 0xFA, 0xFF);
    for (int row = 0, y = 0; y < kStripeBottom; ++row, y += kRowHeight)
        p.fillRect(QRect(1, y, kStripeRight - 1, kRowHeight), row % 2 == 0 ? even : odd);
    p.setPen(QColor(0xC6, 0xC6, 0xC6));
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
    for (const char* v : kVolumes) cbbVolumn->addItem(QString::fromUtf8(v));
    cbbVolumn->setCurrentText("100%");
    cbbATrack = AddRow("音轨:", "cbbATrack", lblATrack);
    // Track names are longer than the box: the list opens wider.
    cbbATrack->view()->setMinimumWidth(280);
    ShowTrackRow(false);
}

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
        connect(title, &QToolButton::toggled, this, [this, i](bool on) { OpenSection(i, on); });
        barLayout_->addWidget(title);
        sections_[i].Title = title;
    }
    barLayout_->addStretch(1);
    scrlbxAPContent_->setWidget(sfrmbrParams_);
    layout->addWidget(scrlbxAPContent_, 1);

    panelAPFooter_ = new QWidget(this);
    panelAPFooter_->setObjectName("panelAPFooter");
    panelAPFooter_->setFixedHeight(8);
    layout->addWidget(panelAPFooter_);

    sections_[psMetadata].Title->hide();
    for (int i = 0; i < kSectionCount; ++i)
        if (SectionVisible(i)) OpenSection(i, true);

    adapter_->SubscribeProfileChosen(pcsFullParams,
                                     [this](const TProfile* p) { OnProfileChosen(p); });
    adapter_->SubscribeItemChanged(icsFullParams, [this](TMediaInfo* i) { OnItemChanged(i); });
}

TAllParamsFrm::~TAllParamsFrm() {
    adapter_->SubscribeProfileChosen(pcsFullParams, nullptr);
    adapter_->SubscribeItemChanged(icsFullParams, nullptr);
}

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

void TAllParamsFrm::OpenSection(int section, bool open) {
    TSectionSlot& s = sections_[section];
    if (open && !s.Frame) s.Frame = MakeSection(section);
    if (s.Frame) s.Frame->setVisible(open && SectionVisible(section));
    if (s.Title->isChecked() != open) s.Title->setChecked(open);
}

bool TAllParamsFrm::SectionOpen(int section) const { return sections_[section].Title->isChecked(); }

bool TAllParamsFrm::SectionVisible(int section) const {
    return !sections_[section].Title->isHidden();
}

void TAllParamsFrm::UpdateMetadataSection() {
    TMediaInfo* item = adapter_->CurrentItem();
    if (!item || !item->Profile) return;
    const bool show = item->Profile->Metadata != nullptr;
    sections_[psMetadata].Title->setVisible(show);
    if (show)
        OpenSection(psMetadata, true);
    else if (sections_[psMetadata].Frame)
        sections_[psMetadata].Frame->hide();
}

void TAllParamsFrm::OnProfileChosen(const TProfile* profile) {
    UpdateMetadataSection();
    if (adapter_->CurrentItem() && profile) {
        EnableSections(false, true);
        FillSections();
    }
}

void TAllParamsFrm::OnItemChanged(TMediaInfo* item) {
    UpdateMetadataSection();
    if (item && item->Profile) {
        EnableSections(false, !item->Converting);
        FillSections();
    } else {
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

void TAllParamsFrm::RefreshVideo() { FillVideoSubItems(); }

void TAllParamsFrm::RefreshAudio() { FillAudioSubItemData(); }

// ---- general

void TAllParamsFrm::FillGeneral() {
    TMediaInfo* item = adapter_->CurrentItem();
    if (!general_ || !item || !item->Profile) return;
    const TProfile* p = item->Profile;
    // The item's own extension, which starts as the profile's.
    int pos = PositionIn(p->ExtNames, item->Ext);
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
    general_->cbbExtName->setEnabled(enabled);
}

void TAllParamsFrm::ConnectGeneral() {
    connect(general_->cbbExtName, &QComboBox::activated, this, [this](int index) {
        TMediaItem* item = CurrentMediaItem();
        if (!item) return;
        const std::string ext = S(general_->cbbExtName->itemText(index));
        if (!Apply(item, [&](TMediaItem& it) { return it.SetExt(ext); })) return Refused(item);
        Changed(item, false, true);
    });
    connect(general_->sTimePickerStart, &QTimeEdit::editingFinished, this,
            &TAllParamsFrm::StartTimeChanged);
}

void TAllParamsFrm::StartTimeChanged() {
    TMediaInfo* info = adapter_->CurrentItem();
    if (!general_ || !info) return;
    const QTime start = general_->sTimePickerStart->time();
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
    if (p->VideoCodecs.empty()) {
        EnableVideo(true, false);
        return;
    }
    video_->cbbVCdec->clear();
    int pos = -1, def = -1;
    for (const auto& v : p->VideoCodecs) {
        if (v.get() == item->VideoSettings && pos < 0) pos = video_->cbbVCdec->count();
        if (v->Name == p->DefVideoCodec && def < 0) def = video_->cbbVCdec->count();
        video_->cbbVCdec->addItem(Q(v->Name));
    }
    // The item's own setting, which starts as the profile's default.
    video_->cbbVCdec->setCurrentIndex(pos >= 0 ? pos : def);
    FillVideoSubItems();
}

void TAllParamsFrm::FillVideoSubItems() {
    TMediaInfo* item = adapter_->CurrentItem();
    if (!video_ || !item || !item->VideoSettings) return;
    const TVideoCodc* v = item->VideoSettings;
    FillBox(video_->cbbFrmSize, v->SizeItems, PositionIn(v->SizeValues, item->FrameSize));
    FillBox(video_->cbbScreen, v->AspectItems,
            item->Aspect.empty() ? 0 : PositionIn(v->AspectValues, item->Aspect));
    FillBox(video_->cbbBitrate, v->BitrateItems, PositionIn(v->BitrateItems, item->VideoBitrate));
    FillBox(video_->cbbFRate, v->FrameRateItems, PositionIn(v->FrameRateValues, item->FrameRate));
    FillBox(video_->cbbZoom, v->ZoomItems, PositionIn(v->ZoomValues, item->Zoom));
}

void TAllParamsFrm::EnableVideo(bool clear, bool enabled) {
    if (!video_) return;
    for (QComboBox* box : {video_->cbbVCdec, video_->cbbFrmSize, video_->cbbBitrate,
                           video_->cbbFRate, video_->cbbZoom, video_->cbbScreen}) {
        if (clear) box->clear();
        box->setEnabled(enabled);
    }
}

void TAllParamsFrm::ConnectVideo() {
    TParamVideoFrm* f = video_;
    connect(f->cbbVCdec, &QComboBox::activated, this, [this, f](int index) {
        const std::string name = S(f->cbbVCdec->itemText(index));
        TMediaItem* item = CurrentMediaItem();
        if (!Apply(item, [&](TMediaItem& it) {
                if (!it.ChooseVideoSetting(name)) return false;
                it.RefreshSize();
                return true;
            }))
            return;
        FillVideoSubItems();
        Changed(item, true, true);
    });
    connect(f->cbbFrmSize, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        std::string value;
        if (!item || !item->Info().VideoSettings ||
            !PairedValue(f->cbbFrmSize, index, item->Info().VideoSettings->SizeItems,
                         item->Info().VideoSettings->SizeValues, value))
            return;
        if (!Apply(item, [&](TMediaItem& it) { return it.SetFrameSize(value); }))
            return Refused(item);
        Changed(item, true, true);
    });
    connect(f->cbbBitrate, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        if (!item) return;
        const std::string rate = S(f->cbbBitrate->itemText(index));
        if (!Apply(item, [&](TMediaItem& it) { return it.SetVideoBitrate(rate); }))
            return Refused(item);
        Changed(item, true, true);
    });
    connect(f->cbbFRate, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        std::string value;
        if (!item || !item->Info().VideoSettings ||
            !PairedValue(f->cbbFRate, index, item->Info().VideoSettings->FrameRateItems,
                         item->Info().VideoSettings->FrameRateValues, value))
            return;
        Apply(
            item,
            [&](TMediaItem& it) {
                it.SetFrameRate(value);
                return true;
            },
            false);
    });
    connect(f->cbbZoom, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        std::string value;
        if (!item || !item->Info().VideoSettings ||
            !PairedValue(f->cbbZoom, index, item->Info().VideoSettings->ZoomItems,
                         item->Info().VideoSettings->ZoomValues, value))
            return;
        // Enters neither the estimate nor the row.
        Apply(
            item,
            [&](TMediaItem& it) {
                it.Info().Zoom = value;
                return true;
            },
            false);
    });
    connect(f->cbbScreen, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        std::string value;
        if (!item || !item->Info().VideoSettings ||
            !PairedValue(f->cbbScreen, index, item->Info().VideoSettings->AspectItems,
                         item->Info().VideoSettings->AspectValues, value))
            return;
        // Enters neither the estimate nor the row.
        Apply(
            item,
            [&](TMediaItem& it) {
                it.Info().Aspect = value;
                return true;
            },
            false);
        Changed(item, true, false);
    });
}

// ---- audio

void TAllParamsFrm::FillAudio() {
    TMediaInfo* item = adapter_->CurrentItem();
    if (!audio_ || !item || !item->Profile) return;
    const TProfile* p = item->Profile;
    if (p->AudioCodecs.empty()) {
        // As the video section: nothing of an earlier profile stays.
        EnableAudio(true, false);
        return;
    }
    audio_->cbbACdc->clear();
    int pos = -1, def = -1;
    for (const auto& a : p->AudioCodecs) {
        if (a.get() == item->AudioSettings && pos < 0) pos = audio_->cbbACdc->count();
        if (a->Name == p->DefAudioCodec && def < 0) def = audio_->cbbACdc->count();
        audio_->cbbACdc->addItem(Q(a->Name));
    }
    audio_->cbbACdc->setCurrentIndex(pos >= 0 ? pos : def);
    FillAudioSubItemData();
    FillAudioTrack();
}

// Entries: the main track (as before), each of the source's tracks, and
// every track where the container keeps them all; the item's choice selected.
void TAllParamsFrm::FillAudioTrack() {
    TMediaItem* item = CurrentMediaItem();
    audio_->cbbATrack->clear();
    const std::vector<TSourceAudio> tracks =
        item ? SourceAudioTracks(item->Probe()) : std::vector<TSourceAudio>{};
    audio_->ShowTrackRow(tracks.size() > 1);
    if (tracks.size() <= 1) return;
    audio_->cbbATrack->addItem(QString::fromUtf8("主音轨 (默认)"), 0);
    for (const TSourceAudio& t : tracks) audio_->cbbATrack->addItem(Q(t.Label), t.Number);
    const TAudioTrackSetting& chosen = item->Info().AudioTrack;
    if (KeepsAllAudioTracks(item->Info().Ext) || chosen.KeepAll)
        audio_->cbbATrack->addItem(QString::fromUtf8("全部音轨"), -1);
    const int data = chosen.KeepAll ? -1 : chosen.Track;
    audio_->cbbATrack->setCurrentIndex(std::max(0, audio_->cbbATrack->findData(data)));
    audio_->cbbATrack->setToolTip(audio_->cbbATrack->currentText());
}

void TAllParamsFrm::FillAudioSubItemData() {
    TMediaInfo* item = adapter_->CurrentItem();
    if (!audio_ || !item || !item->AudioSettings) return;
    const TAudioCodc* a = item->AudioSettings;
    FillBox(audio_->cbbSRate, a->SampleRateItems, PositionIn(a->SampleRateItems, item->SampleRate));
    FillBox(audio_->cbbABitrate, a->BitrateItems, PositionIn(a->BitrateItems, item->AudioBitrate));
    FillBox(audio_->cbbAChanel, a->ChannelItems, PositionIn(a->ChannelValues, item->Channels));
}

void TAllParamsFrm::EnableAudio(bool clear, bool enabled) {
    if (!audio_) return;
    if (clear) {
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
    connect(f->cbbACdc, &QComboBox::activated, this, [this, f](int index) {
        const std::string name = S(f->cbbACdc->itemText(index));
        TMediaItem* item = CurrentMediaItem();
        if (!Apply(item, [&](TMediaItem& it) {
                if (!it.ChooseAudioSetting(name)) return false;
                it.RefreshSize();
                return true;
            }))
            return;
        FillAudioSubItemData();
        Changed(item, true, true);
    });
    connect(f->cbbSRate, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        if (!item) return;
        int hertz = 0;
        if (!ToInt(S(f->cbbSRate->itemText(index)), hertz)) hertz = 0;
        if (!Apply(
                item, [&](TMediaItem& it) { return it.SetSampleRate(hertz); }, false))
            return Refused(item);
    });
    connect(f->cbbABitrate, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        if (!item) return;
        const std::string rate = S(f->cbbABitrate->itemText(index));
        if (!Apply(item, [&](TMediaItem& it) { return it.SetAudioBitrate(rate); }))
            return Refused(item);
        Changed(item, true, true);
    });
    connect(f->cbbAChanel, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        std::string value;
        int channels = 0;
        if (!item || !item->Info().AudioSettings ||
            !PairedValue(f->cbbAChanel, index, item->Info().AudioSettings->ChannelItems,
                         item->Info().AudioSettings->ChannelValues, value))
            return;
        if (!ToInt(value, channels)) channels = 0;
        if (!Apply(
                item, [&](TMediaItem& it) { return it.SetChannels(channels); }, false))
            return Refused(item);
    });
    connect(f->cbbATrack, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        if (!item) return;
        const int data = f->cbbATrack->itemData(index).toInt();
        const TAudioTrackSetting track{data < 0 ? 0 : data, data < 0};
        f->cbbATrack->setToolTip(f->cbbATrack->itemText(index));
        // The size estimate follows: the row shows it.
        if (!Apply(item, [&](TMediaItem& it) { return it.SetAudioTrack(track); }))
            return Refused(item);
        Changed(item, false, true);
    });
    connect(f->cbbVolumn, &QComboBox::activated, this, [this, f](int index) {
        TMediaItem* item = CurrentMediaItem();
        if (!item) return;
        int percent = 0;
        if (!ToInt(S(f->cbbVolumn->itemText(index).remove('%')), percent)) percent = 100;
        if (!Apply(
                item, [&](TMediaItem& it) { return it.SetVolume(percent); }, false))
            return Refused(item);
    });
}

// ---- shared

TMediaItem* TAllParamsFrm::CurrentMediaItem() const {
    TMediaInfo* info = adapter_->CurrentItem();
    if (!info || !host_.ItemOf) return nullptr;
    return host_.ItemOf(info);
}

bool TAllParamsFrm::Apply(TMediaItem* item, const std::function<bool(TMediaItem&)>& change,
                          bool showRows) {
    return ApplyToPeers(host_, item, change, showRows,
                        [this](const std::string& line) { adapter_->AppendLog(line); });
}

void TAllParamsFrm::Changed(TMediaItem* item, bool quick, bool row) {
    if (quick && quickRefresh_) quickRefresh_();
    if (row && host_.RowChanged) host_.RowChanged(item);
}

void TAllParamsFrm::Refused(TMediaItem* item) {
    adapter_->AppendLog("***" + item->LastError());
    FillSections();  // the boxes show the item's values again
}

}  // namespace zv
