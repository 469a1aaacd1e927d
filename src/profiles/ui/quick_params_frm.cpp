/*
 * Shows the current item's profile and four of its settings, and writes the user's choices back.
 * The adapter's notifications lead to FillControlData, which reads the item afresh and sets the
 * boxes. A choice runs the other way: the handler finds the item through the host, turns the entry
 * into a value and applies it to the item and its peers, then refreshes the row and the full
 * panel. If the item refuses the value, the log gets the reason and the boxes are refilled. No
 * setting is cached here, so the item stays the one source of what is shown.
 */
#include "profiles/ui/quick_params_frm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <optional>

#include "item/media_item.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "profiles/ui/panel_boxes.h"

namespace zv {

namespace {

const char* const kNoProfileText = "未选择方案";
// The position in this array is the quality number: QualityFor returns it, QualityBitrate takes it
// and qNormal is one of them. Reordering the texts would change their meaning, and
// ResetControlsState expects four of them.
const char* const kQualityEntries[] = {"高(输出文件大)", "普通", "低(输出文件小)", "自定义"};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The value paired with an entry's text in the item's video setting (empty
// past the shorter values list); none without the setting, its lists or the entry.
std::optional<std::string> PairedVideoValue(const TMediaItem& item, const QString& text,
                                            TOptList TVideoCodc::*items,
                                            TOptList TVideoCodc::*values) {
    // The member pointers let the size and aspect boxes share this lookup. With items a, b and
    // values 1, 2, the text b is found at position 1 and gives the value 2.
    const TVideoCodc* v = item.Info().VideoSettings;
    if (!v || !(v->*items) || !(v->*values)) return std::nullopt;
    const int pos = (v->*items)->IndexOf(text.toStdString());
    if (pos < 0) return std::nullopt;
    return (v->*values)->At(pos);
}

void FillQualityEntries(QComboBox* box) {
    box->clear();
    for (const char* e : kQualityEntries) box->addItem(QString::fromUtf8(e));
}

}  // namespace

// The adapter is not owned and must outlive the panel, since the destructor still calls it.
TQuickParamsFrm::TQuickParamsFrm(TPfDataAdapter* adapter, TItemHost host, QWidget* parent)
    : QFrame(parent), adapter_(adapter), host_(std::move(host)) {
    setObjectName("TQuickParamsFrm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(4);

    spnlQPTitle_ = new QLabel(QString::fromUtf8("快速参数设置"), this);
    spnlQPTitle_->setObjectName("spnlQPTitle");
    spnlQPTitle_->setFixedHeight(26);
    spnlQPTitle_->setAlignment(Qt::AlignCenter);
    layout->addWidget(spnlQPTitle_);

    lblProname_ = new QLabel(QString::fromUtf8("当前选择的转换方案"), this);
    lblProname_->setObjectName("lblProname");
    lblProname_->setContentsMargins(6, 0, 6, 0);
    layout->addWidget(lblProname_);

    mmoProDescrip_ = new QPlainTextEdit(this);
    mmoProDescrip_->setObjectName("mmoProDescrip");
    mmoProDescrip_->setReadOnly(true);
    mmoProDescrip_->setFixedHeight(84);
    mmoProDescrip_->setPlainText(QString::fromUtf8(kNoProfileText));
    auto* memoRow = new QHBoxLayout;
    memoRow->setContentsMargins(6, 0, 6, 0);
    memoRow->addWidget(mmoProDescrip_);
    layout->addLayout(memoRow);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(6, 0, 6, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    auto addRow = [&](int row, const char* caption, const char* name, QLabel*& label,
                      QComboBox*& box) {
        label = new QLabel(QString::fromUtf8(caption), this);
        box = MakeBox(this, name);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
    };
    addRow(0, "屏幕大小:", "cbbFrmSize", lblFrmSize_, cbbFrmSize_);
    addRow(1, "显示比例:", "cbbScreen", lblScreen_, cbbScreen_);
    addRow(2, "视频质量:", "cbbVQuality", lblVQuality_, cbbVQuality_);
    addRow(3, "音频质量:", "cbbAQuality", lblAQuality_, cbbAQuality_);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    // Unlike the size and aspect boxes, these two keep fixed entries, and showing an item just
    // moves their index.
    FillQualityEntries(cbbVQuality_);
    FillQualityEntries(cbbAQuality_);
    cbbVQuality_->setCurrentIndex(qNormal);
    cbbAQuality_->setCurrentIndex(qNormal);

    // activated fires on user choices only, never when the program refills a box.
    connect(cbbFrmSize_, &QComboBox::activated, this, &TQuickParamsFrm::FrmSizeChanged);
    connect(cbbScreen_, &QComboBox::activated, this, &TQuickParamsFrm::ScreenChanged);
    connect(cbbVQuality_, &QComboBox::activated, this, &TQuickParamsFrm::VQualityChanged);
    connect(cbbAQuality_, &QComboBox::activated, this, &TQuickParamsFrm::AQualityChanged);

    adapter_->SubscribeProfileChosen(pcsQuickParams,
                                     [this](const TProfile* p) { OnProfileChosen(p); });
    adapter_->SubscribeItemChanged(icsQuickParams, [this](TMediaInfo* i) { OnItemChanged(i); });
}

TQuickParamsFrm::~TQuickParamsFrm() {
    // The subscribed callbacks hold this; clearing both slots keeps the adapter from calling into
    // a destroyed panel.
    adapter_->SubscribeProfileChosen(pcsQuickParams, nullptr);
    adapter_->SubscribeItemChanged(icsQuickParams, nullptr);
}

void TQuickParamsFrm::SetFullPanelRefresh(std::function<void()> video,
                                          std::function<void()> audio) {
    refreshVideo_ = std::move(video);
    refreshAudio_ = std::move(audio);
}

void TQuickParamsFrm::EnableBoxes(bool enabled) {
    for (QComboBox* box : {cbbFrmSize_, cbbScreen_, cbbVQuality_, cbbAQuality_})
        box->setEnabled(enabled);
}

// With a profile just the enabled state changes, because the callers then run FillControlData to
// set the contents. Without one nothing else would clear the previous item's lists, so that is
// done here.
void TQuickParamsFrm::ResetControlsState(bool hasProfile, bool enabled) {
    if (!hasProfile) {
        mmoProDescrip_->setPlainText(QString::fromUtf8(kNoProfileText));
        cbbFrmSize_->clear();
        cbbScreen_->clear();
        // The fixed entries may have been cleared for a setting without a list.
        if (cbbVQuality_->count() != 4) FillQualityEntries(cbbVQuality_);
        if (cbbAQuality_->count() != 4) FillQualityEntries(cbbAQuality_);
        cbbVQuality_->setCurrentIndex(qNormal);
        cbbAQuality_->setCurrentIndex(qNormal);
    }
    EnableBoxes(enabled);
}

void TQuickParamsFrm::FillQuality(QComboBox* box, const TOptList& list, const std::string& bitrate,
                                  const std::string& own) {
    // Without a bitrate list only the selection goes; the fixed entries stay
    // for the next setting that has one.
    box->setCurrentIndex(QualityFor(list, bitrate, own));
}

void TQuickParamsFrm::FillControlData() {
    TMediaInfo* item = adapter_->CurrentItem();
    // The texts and selections stay as they are in this case; the boxes are merely locked.
    if (!item || !item->Profile) {
        EnableBoxes(false);
        return;
    }
    const TProfile* p = item->Profile;
    mmoProDescrip_->setPlainText(
        Q(p->FullName + "(." + p->ExtName + ")\n" + std::string(31, '-') + "\n" + p->Desc));
    if (const TVideoCodc* v = item->VideoSettings) {
        // The lists run in parallel: the stored size is sought among the values, and its position
        // selects the entry to show. A size found at value 2 selects entry 2; one that is not
        // found selects nothing.
        FillBox(cbbFrmSize_, v->SizeItems, PositionIn(v->SizeValues, item->FrameSize));
        FillBox(cbbScreen_, v->AspectItems, AspectPosition(v->AspectValues, item->Aspect));
        FillQuality(cbbVQuality_, v->BitrateItems, item->VideoBitrate, v->Bitrate);
    } else {
        // An item without video shows nothing of an earlier item's video lists.
        cbbFrmSize_->clear();
        cbbScreen_->clear();
        cbbVQuality_->setCurrentIndex(-1);
    }
    if (const TAudioCodc* a = item->AudioSettings)
        FillQuality(cbbAQuality_, a->BitrateItems, item->AudioBitrate, a->Bitrate);
    else
        cbbAQuality_->setCurrentIndex(-1);
}

void TQuickParamsFrm::OnProfileChosen(const TProfile* profile) {
    if (!adapter_->CurrentItem() || !profile) return;
    // Enabling comes first because FillControlData locks the boxes again if the current item has
    // no profile.
    ResetControlsState(true, true);
    FillControlData();
}

void TQuickParamsFrm::OnItemChanged(TMediaInfo* item) {
    if (item && item->Profile) {
        ResetControlsState(true, !item->Converting);
        // This reads the adapter's current item, not the argument, so the adapter must have made
        // item current before it notifies. While the item converts, its values are shown in locked
        // boxes.
        FillControlData();
    } else {
        ResetControlsState(false, false);
    }
}

TMediaItem* TQuickParamsFrm::CurrentMediaItem() const {
    // The zv:: is needed because the member of the same name hides the free function.
    return zv::CurrentMediaItem(host_, *adapter_);
}

void TQuickParamsFrm::RowChanged(TMediaItem* item) {
    if (host_.RowChanged) host_.RowChanged(item);
}

bool TQuickParamsFrm::Apply(TMediaItem* item, const std::function<bool(TMediaItem&)>& change,
                            bool showRows) {
    return ApplyToPeers(host_, *adapter_, item, change, showRows);
}

void TQuickParamsFrm::Refused(TMediaItem* item) {
    LogRefused(*adapter_, *item);
    FillControlData();  // the boxes show the item's values again
}

void TQuickParamsFrm::FrmSizeChanged(int index) {
    TMediaItem* item = CurrentMediaItem();
    if (!item) return;
    const std::optional<std::string> size = PairedVideoValue(
        *item, cbbFrmSize_->itemText(index), &TVideoCodc::SizeItems, &TVideoCodc::SizeValues);
    if (!size) return;
    // The value comes from the current item's lists and is offered unchanged to the peers. A
    // peer's refusal is logged and does not count as failure; the item's own refusal ends here,
    // before any refresh.
    if (!Apply(item, [&](TMediaItem& it) { return it.SetFrameSize(*size); })) return Refused(item);
    RowChanged(item);
    if (refreshVideo_) refreshVideo_();
}

void TQuickParamsFrm::ScreenChanged(int index) {
    TMediaItem* item = CurrentMediaItem();
    if (!item) return;
    const std::optional<std::string> aspect = PairedVideoValue(
        *item, cbbScreen_->itemText(index), &TVideoCodc::AspectItems, &TVideoCodc::AspectValues);
    if (!aspect) return;
    // The aspect does not enter the size estimate: a plain field of the item.
    Apply(
        item,
        [&](TMediaItem& it) {
            it.Info().Aspect = *aspect;
            return true;
        },
        false);
    // The change cannot be refused, so the result of Apply is not tested. Rows are left alone, and
    // just the full video panel is told.
    if (refreshVideo_) refreshVideo_();
}

void TQuickParamsFrm::VQualityChanged(int index) {
    TMediaItem* item = CurrentMediaItem();
    if (!item) return;
    TMediaInfo& info = item->Info();
    if (!info.Profile || info.Profile->VideoCodecs.empty()) return;
    // Stands in as an absent list when the item has no video setting, so QualityBitrate can be
    // called either way.
    const TOptList none;
    const std::optional<std::string> rate =
        QualityBitrate(index, info.VideoSettings ? info.VideoSettings->BitrateItems : none);
    // An index that yields no rate leaves the bitrate alone, yet the row and the full panel are
    // still refreshed below.
    if (rate && !Apply(item, [&](TMediaItem& it) { return it.SetVideoBitrate(*rate); }))
        return Refused(item);
    RowChanged(item);
    if (refreshVideo_) refreshVideo_();
}

void TQuickParamsFrm::AQualityChanged(int index) {
    TMediaItem* item = CurrentMediaItem();
    if (!item) return;
    TMediaInfo& info = item->Info();
    // The bitrate list comes from the audio setting itself, so without one the choice is dropped
    // and no refresh follows.
    if (!info.AudioSettings) return;
    const std::optional<std::string> rate = QualityBitrate(index, info.AudioSettings->BitrateItems);
    if (rate && !Apply(item, [&](TMediaItem& it) { return it.SetAudioBitrate(*rate); }))
        return Refused(item);
    RowChanged(item);
    if (refreshAudio_) refreshAudio_();
}

}  // namespace zv
