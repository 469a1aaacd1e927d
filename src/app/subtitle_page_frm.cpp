/*
 * Puts a TSubtitlePage model on screen as a form, and its rendered subtitle picture over the
 * preview. A user's change runs from a widget signal through the handlers made in Wire into the
 * model, and Sync then reads the model back into the widgets. While Sync writes, syncing_ is set
 * so that the signals it causes do not run back into the model. Place and ShowTime bring in the
 * crop and the playing time and, like Sync, end in ShowLook, which hands the picture to the
 * overlay. The overlay is a child of the preview panel, not of this form.
 */
#include "app/subtitle_page_frm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "item/subtitle_page.h"
#include "player/ui/ui_text.h"

namespace zv {

// Lets mouse events through to the panel below and paints no background of its own. It stays
// hidden until SetLook brings a picture.
TSubtitleOverlay::TSubtitleOverlay(QWidget* panel) : QWidget(panel) {
    setObjectName("spnlSubtitleLook");
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    hide();
}

// A null image hides the overlay. Any other image shows it and raises it above the panel's other
// children.
void TSubtitleOverlay::SetLook(QImage look) {
    look_ = std::move(look);
    setVisible(!look_.isNull());
    raise();
    update();
}

void TSubtitleOverlay::paintEvent(QPaintEvent*) {
    if (look_.isNull()) return;
    QPainter p(this);
    // The output picture is scaled into the panel as the video is.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fills the whole widget without keeping proportions, so the shape comes from the area given
    // to Place: a 1920x1080 look in a 480x270 area is drawn at a quarter of its size.
    p.drawImage(rect(), look_);
}

// Keeps page by reference, so the page must outlive this form. The overlay belongs to panel
// through Qt's parent rule and is deleted with it.
TSubtitlePageFrm::TSubtitlePageFrm(TSubtitlePage& page, QWidget* panel, QWidget* parent)
    : QWidget(parent), page_(page), overlay_(new TSubtitleOverlay(panel)) {
    setObjectName("tsSubtitle");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 6, 14, 6);
    col->setSpacing(4);

    auto* tip = new QLabel(U8("提示: 烧录的字幕按输出画面的大小显示在 [视频预览区] 中, "
                              "字号是文字在输出画面上的高度."),
                           this);
    tip->setWordWrap(true);
    tip->setStyleSheet("color: #5a6b7d;");
    col->addWidget(tip);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    rbSubNone = new QRadioButton(U8("不加字幕"), this);
    rbSubNone->setObjectName("rbSubNone");
    rbSubFile = new QRadioButton(U8("字幕文件："), this);
    rbSubFile->setObjectName("rbSubFile");
    editSubFile = new QLineEdit(this);
    editSubFile->setObjectName("editSubFile");
    editSubFile->setReadOnly(true);
    editSubFile->setPlaceholderText(U8("SRT、ASS、SSA 或 WebVTT 文件 (GBK、Big5 等编码自动识别)"));
    btnSubFile = new QPushButton(U8("选择..."), this);
    btnSubFile->setObjectName("btnSubFile");
    btnSubFile->setToolTip(U8("选择字幕文件"));
    rbSubTrack = new QRadioButton(U8("影片自带字幕："), this);
    rbSubTrack->setObjectName("rbSubTrack");
    cbbSubTrack = new QComboBox(this);
    cbbSubTrack->setObjectName("cbbSubTrack");
    // All the radio buttons share one parent, and Qt would treat them as a single exclusive set.
    // Two groups keep the choice of source apart from the choice of mode.
    auto* sources = new QButtonGroup(this);
    for (QRadioButton* b : {rbSubNone, rbSubFile, rbSubTrack}) sources->addButton(b);
    grid->addWidget(rbSubNone, 0, 0);
    grid->addWidget(rbSubFile, 1, 0);
    grid->addWidget(editSubFile, 1, 1);
    grid->addWidget(btnSubFile, 1, 2);
    grid->addWidget(rbSubTrack, 2, 0);
    grid->addWidget(cbbSubTrack, 2, 1);
    grid->setColumnStretch(1, 1);
    col->addLayout(grid);

    auto* row = new QHBoxLayout;
    rbSubBurn = new QRadioButton(U8("烧录到画面"), this);
    rbSubBurn->setObjectName("rbSubBurn");
    rbSubKeep = new QRadioButton(U8("保留为字幕轨道"), this);
    rbSubKeep->setObjectName("rbSubKeep");
    auto* modes = new QButtonGroup(this);
    modes->addButton(rbSubBurn);
    modes->addButton(rbSubKeep);
    editSubSize = new QSpinBox(this);
    editSubSize->setObjectName("editSubSize");
    editSubSize->setRange(0, TSubtitlePage::kMaxFontSize);
    // The special text replaces the lowest value, so a size of 0 reads as automatic, and the
    // suffix is shown only from 1 up.
    editSubSize->setSpecialValueText(U8("自动"));
    editSubSize->setSuffix(U8(" 像素"));
    editSubSize->setToolTip(U8("文字在输出画面上的高度；自动：字幕文件自己的大小"));
    editSubSize->setFixedWidth(92);
    row->addWidget(new QLabel(U8("方式："), this));
    row->addWidget(rbSubBurn);
    row->addWidget(rbSubKeep);
    row->addSpacing(16);
    row->addWidget(new QLabel(U8("字号："), this));
    row->addWidget(editSubSize);
    row->addStretch(1);
    sbtbtnSubOK = new QPushButton(U8("应用"), this);
    sbtbtnSubOK->setObjectName("sbtbtnSubOK");
    sbtbtnSubCancel = new QPushButton(U8("重置字幕"), this);
    sbtbtnSubCancel->setObjectName("sbtbtnSubCancel");
    row->addWidget(sbtbtnSubOK);
    row->addWidget(sbtbtnSubCancel);
    col->addLayout(row);

    lblSubInfo = new QLabel(this);
    lblSubInfo->setObjectName("lblSubInfo");
    lblSubInfo->setWordWrap(true);
    lblSubInfo->setStyleSheet("color: #5a6b7d;");
    col->addWidget(lblSubInfo);
    col->addStretch(1);
    Wire();
    // A look opened on the page's worker arrives later, or says why it cannot.
    page_.OnLook = [this] { Sync(); };
    Sync();
}

// Wraps an action for a signal: it is dropped while Sync is writing, otherwise it runs and Sync
// follows. The widgets therefore end up showing what the page holds, even if that differs from
// what was clicked.
void TSubtitlePageFrm::Wire() {
    auto changed = [this](const std::function<void()>& action) {
        return [this, action] {
            if (syncing_) return;
            action();
            Sync();
        };
    };
    // Switching within a group sends toggled twice, off for the old button and on for the new one;
    // only the on signal acts.
    connect(rbSubNone, &QRadioButton::toggled, this, [this, changed](bool on) {
        if (on) changed([this] { page_.ChooseNone(); })();
    });
    connect(rbSubFile, &QRadioButton::toggled, this, [this](bool on) {
        if (!on || syncing_) return;
        // A file chosen before comes back; else the dialog asks for one.
        if (!page_.File().empty() && page_.ChooseFile(page_.File())) {
            Sync();
            return;
        }
        // Closing the dialog without a file still runs Sync, which moves the mark back to the
        // page's own choice.
        FileClicked();
    });
    // List rows count from 0 and tracks from 1. With no row selected the index is -1, which would
    // give track 0, so the lower bound makes it track 1.
    connect(rbSubTrack, &QRadioButton::toggled, this, [this, changed](bool on) {
        if (on)
            changed([this] { page_.ChooseTrack(std::max(1, cbbSubTrack->currentIndex() + 1)); })();
    });
    connect(cbbSubTrack, &QComboBox::currentIndexChanged, this, [this, changed](int index) {
        changed([this, index] { page_.ChooseTrack(index + 1); })();
    });
    connect(btnSubFile, &QPushButton::clicked, this, [this] { FileClicked(); });
    // The keep button needs no handler: checking it unchecks this one, which arrives here as off.
    connect(rbSubBurn, &QRadioButton::toggled, this,
            [this, changed](bool on) { changed([this, on] { page_.SetBurn(on); })(); });
    connect(editSubSize, &QSpinBox::valueChanged, this,
            [this, changed](int v) { changed([this, v] { page_.SetFontSize(v); })(); });
    connect(sbtbtnSubOK, &QPushButton::clicked, this, changed([this] { page_.OKClick(); }));
    connect(sbtbtnSubCancel, &QPushButton::clicked, this, changed([this] { page_.CancelClick(); }));
}

void TSubtitlePageFrm::FileClicked() {
    QString path;
    if (FileDialog) {
        path = FileDialog();
    } else {
        // The dialog opens in the folder of the current file. An empty start leaves the folder to
        // Qt.
        const QString start =
            page_.File().empty() ? QString() : QFileInfo(U8(page_.File())).absolutePath();
        path = QFileDialog::getOpenFileName(this, U8("选择字幕文件"), start,
                                            U8(TSubtitlePage::kFileFilter));
    }
    if (!path.isEmpty()) page_.ChooseFile(path.toStdString());
    Sync();
}

// The geometry is set only when it differs, and the picture is fetched again only when
// SetShownCrop returns true, so repeated calls with the same area cost little.
void TSubtitlePageFrm::Place(const QRect& area, long double left, long double top,
                             long double right, long double bottom) {
    if (overlay_->geometry() != area) overlay_->setGeometry(area);
    overlay_->raise();
    // A crop of another size gives the text another size.
    if (page_.SetShownCrop(left, top, right, bottom)) ShowLook();
}

void TSubtitlePageFrm::ShowTime(int64_t t) {
    if (page_.ShowTime(t)) ShowLook();
}

void TSubtitlePageFrm::ShowLook() {
    const TSubtitleLook* look = page_.Look();
    // A missing look gives a null bitmap, and the test below then stops before it reaches
    // look->Blank().
    const TBitmap* b = look ? look->Picture() : nullptr;
    if (!b || look->Blank()) {
        overlay_->SetLook(QImage());
        return;
    }
    // The look is straight-alpha BGRA, which is Qt's ARGB32 in memory.
    QImage image(b->Data(), b->Width(), b->Height(), b->Stride(), QImage::Format_ARGB32);
    // The image above only borrows the bitmap's memory. Converting to another format makes a copy,
    // so the overlay keeps valid pixels when the page's bitmap changes or goes away.
    overlay_->SetLook(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TSubtitlePageFrm::Sync() {
    syncing_ = true;
    const TSubtitlePage::TChoice choice = page_.Choice();
    // Qt ignores unchecking the current button of an exclusive group; checking the new one
    // releases it. The order of these calls therefore does not matter, as exactly one of them is
    // true for a listed choice.
    rbSubNone->setChecked(choice == TSubtitlePage::scNone);
    rbSubFile->setChecked(choice == TSubtitlePage::scFile);
    rbSubTrack->setChecked(choice == TSubtitlePage::scTrack);
    if (editSubFile->text() != U8(page_.File())) editSubFile->setText(U8(page_.File()));
    editSubFile->setToolTip(U8(page_.File()));

    const auto& tracks = page_.Tracks();
    // Clearing and filling move the current row and so send index signals, which syncing_ keeps
    // from choosing a track.
    if (cbbSubTrack->count() != static_cast<int>(tracks.size())) {
        cbbSubTrack->clear();
        for (const TSourceSubtitle& t : tracks) cbbSubTrack->addItem(U8(t.Label));
    }
    if (tracks.empty()) cbbSubTrack->setPlaceholderText(U8("影片中没有字幕轨道"));
    rbSubTrack->setEnabled(!tracks.empty());
    cbbSubTrack->setEnabled(!tracks.empty());
    // Track 3 is row 2. A number below 1 leaves the current row alone.
    if (page_.Track() >= 1) cbbSubTrack->setCurrentIndex(page_.Track() - 1);

    const bool some = choice != TSubtitlePage::scNone;
    rbSubBurn->setChecked(page_.Burn());
    rbSubKeep->setChecked(!page_.Burn());
    rbSubBurn->setEnabled(some);
    rbSubKeep->setEnabled(some);
    if (editSubSize->value() != page_.FontSize()) editSubSize->setValue(page_.FontSize());
    // The size applies to burnt text, so it is open only with a source chosen and burning on.
    editSubSize->setEnabled(some && page_.Burn());
    sbtbtnSubOK->setEnabled(page_.CanApply());
    lblSubInfo->setText(U8(page_.Message()));
    syncing_ = false;
    ShowLook();
}

}  // namespace zv
