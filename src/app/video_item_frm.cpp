/*
 * Shows one media item as a list row whose child widgets are placed by hand under the list
 * header's columns. The item holds the data: ShowItemTexts, ShowState and RefreshSize read it into
 * the labels, and user actions leave as signals carrying the row. Layout turns the column widths
 * into positions and runs again when the widths, the row's size or the set of further profiles
 * change. Further profiles appear as lines below the main part, and the row's fixed height grows
 * with them. Clicks on the thumbnail and the profile picture are caught by an event filter, while
 * presses pass on to the row.
 */
#include "app/video_item_frm.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "app/extra_profile_line.h"
#include "item/source_tracks.h"
#include "profiles/data_adapter.h"
#include "render/bitmap_image.h"
#include "runtime/bitmap.h"

namespace zv {

namespace {

// Reads the string as UTF-8, as QString::fromStdString does.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Default widths of the list header's columns, left to right.
const std::vector<int> kDefaultWidths = {108, 160, 60, 80, 166, 68, 100};

// Works without an adapter by using the default folder. The parts are joined as they are, so the
// folder must end in a slash: "app/" and "mp4.png" give "app/Resource/mp4.png".
QString ResourcePath(TPfDataAdapter* adapter, const char* name) {
    std::string dir = adapter ? adapter->AppDir() : DefaultAppDir();
    return Q(dir + "Resource/" + name);
}

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& hint,
                        const QString& picture) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(QIcon(picture));
    b->setIconSize(QSize(14, 14));
    b->setAutoRaise(true);
    // Clicking a button leaves the keyboard focus where it was. The 16x16 size set below stays,
    // because Layout only moves the buttons.
    b->setFocusPolicy(Qt::NoFocus);
    b->resize(16, 16);
    return b;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

}  // namespace

TVidoeItemFrm::TVidoeItemFrm(TPfDataAdapter* adapter, TMediaItem& item, QWidget* parent)
    : QFrame(parent), adapter_(adapter), item_(&item), widths_(kDefaultWidths) {
    setObjectName("spnlVideoItem");
    setFixedHeight(kRowHeight);
    // Without this the Window colour that SetSelectedLook puts in the palette would not be
    // painted.
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);

    spnlImgBorder_ = new QFrame(this);
    spnlImgBorder_->setObjectName("spnlImgBorder");
    spnlImgBorder_->setFrameShape(QFrame::Box);
    spnlImgBorder_->setLineWidth(1);
    // The thumbnail is a child of the frame, so its position in Layout counts from the frame's
    // corner, not the row's.
    imgSlit_ = new QLabel(spnlImgBorder_);
    imgSlit_->setObjectName("imgSlit");
    imgSlit_->setToolTip("点击查看媒体信息");
    imgSlit_->setCursor(Qt::PointingHandCursor);

    lblSourceName_ = MakeLabel(this, "lblSourceName", "未知");
    lblExt_ = MakeLabel(this, "lblExt", "未知");
    lblLength_ = MakeLabel(this, "lblLength", "[未知]");
    imgProfile_ = new QLabel(this);
    imgProfile_->setObjectName("imgProfile");
    imgProfile_->setPixmap(QPixmap(ResourcePath(adapter_, "mp4.png")));
    imgProfile_->setScaledContents(true);
    imgProfile_->setToolTip("选择转换方案");
    imgProfile_->setCursor(Qt::PointingHandCursor);
    lblProfileName_ = MakeLabel(this, "lblProfileName", "请选择转换方案");
    lblProfileName_->setWordWrap(true);
    lblSize_C_ = MakeLabel(this, "lblSize_C", "未知");
    lblStatu_ = MakeLabel(this, "lblStatu", "未转换");
    sprgrsbrCvt_ = new QProgressBar(this);
    sprgrsbrCvt_->setObjectName("sprgrsbrCvt");
    sprgrsbrCvt_->setRange(0, 100);
    sprgrsbrCvt_->setValue(0);
    sprgrsbrCvt_->setFormat("%p%");
    sprgrsbrCvt_->setTextVisible(true);
    sprgrsbrCvt_->hide();

    btnPopupEffect_ = MakeButton(this, "btnPopupEffect", "编辑特效",
                                 ResourcePath(adapter_, "video_item_effect.svg"));
    btnDel_ = MakeButton(this, "btnDel", "移除", ResourcePath(adapter_, "video_item_delete.svg"));
    btnUp_ = MakeButton(this, "btnUp", "上移", ResourcePath(adapter_, "video_item_up.svg"));
    btnDown_ = MakeButton(this, "btnDown", "下移", ResourcePath(adapter_, "video_item_down.svg"));
    btnDel_->hide();
    btnUp_->hide();
    btnDown_->hide();

    // The row watches its labels and pictures so that clicks on them need no subclasses. The tool
    // buttons are left out, as they report through clicked.
    for (QWidget* w : std::initializer_list<QWidget*>{
             spnlImgBorder_, imgSlit_, lblSourceName_, lblExt_, lblLength_, imgProfile_,
             lblProfileName_, lblSize_C_, lblStatu_, sprgrsbrCvt_}) {
        w->installEventFilter(this);
    }
    connect(btnDel_, &QToolButton::clicked, this, [this] { emit DeleteRequested(this); });
    connect(btnUp_, &QToolButton::clicked, this, [this] { emit MoveUpRequested(this); });
    connect(btnDown_, &QToolButton::clicked, this, [this] { emit MoveDownRequested(this); });
    connect(btnPopupEffect_, &QToolButton::clicked, this, [this] { emit EffectRequested(this); });

    SetSelectedLook(false);
    // The texts are set while the labels still have provisional sizes. Layout then shortens the
    // name for its real width and redraws the thumbnail if its size changed.
    ShowItemTexts();
    Layout();
}

TVidoeItemFrm::~TVidoeItemFrm() = default;

void TVidoeItemFrm::SetColumnWidths(const std::vector<int>& widths) {
    // Layout reads widths_[6] and left[7], so a list of fewer than seven widths is ignored and the
    // old one stays.
    if (widths.size() < kDefaultWidths.size()) return;
    widths_ = widths;
    for (TExtraProfileLine* line : extraLines_) line->SetColumnWidths(widths_);
    Layout();
}

void TVidoeItemFrm::SetSelectedLook(bool selected) {
    selected_ = selected;
    // Skins style the two sections; the palette gives the look without a skin.
    setProperty("skinSection", selected ? "DRAGBAR" : "COLHEADER");
    QPalette p = palette();
    p.setColor(QPalette::Window, selected ? QColor(0xcc, 0xe4, 0xf7) : QColor(0xfa, 0xfa, 0xfa));
    setPalette(p);
    // Qt does not match style sheet rules again when a dynamic property changes. Taking the style
    // off and putting it back makes the new skinSection value count.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

namespace {

// A name longer than its label ends in an ellipsis (the whole name is the
// tooltip) instead of being cut.
void SetElided(QLabel* label, const QString& text) {
    // The label's text may be the shortened form, so the whole text is kept as a property. Layout
    // reads it to shorten the name afresh when the column gets wider or narrower.
    label->setProperty("fullText", text);
    const int width = label->width();
    label->setText(width > 0 ? label->fontMetrics().elidedText(text, Qt::ElideRight, width) : text);
}

// Wrapped at spaces only: never inside "(H.264)" or "MPEG-4/MP3".
QString KeepTokens(QString text) {
    // U+2060 is the word joiner, an invisible character that forbids a line break. "(H.264)" gets
    // one after the bracket and one after the dot. The label's text therefore differs from the
    // plain profile name and should not be compared with it.
    const QChar joiner(0x2060);
    QString out;
    out.reserve(text.size() * 2);
    for (int i = 0; i < text.size(); ++i) {
        out += text[i];
        const QChar c = text[i];
        // Nothing is added after the last character or before a space, so a break at a space stays
        // possible.
        if ((c == '.' || c == '/' || c == '-' || c == '(') && i + 1 < text.size() &&
            !text[i + 1].isSpace())
            out += joiner;
    }
    return out;
}

}  // namespace

// Reads everything but the conversion state, which ShowState handles. Call it after the item has
// changed, since the row is not told of changes by itself.
void TVidoeItemFrm::ShowItemTexts() {
    const TMediaItem& it = *item_;
    SetElided(lblSourceName_, Q(it.SourceNameText()));
    QString nameHint = Q(it.Info().SourceName);
    if (it.Joined()) {
        // Every source of the join, in the order they are written.
        nameHint = QStringLiteral("合并以下文件:");
        int n = 0;
        for (const TJoinPart& part : it.JoinParts())
            nameHint += QStringLiteral("\n%1. ").arg(++n) + Q(part.Name);
    }
    lblSourceName_->setToolTip(nameHint);
    lblExt_->setText(Q(it.ExtText()));
    lblLength_->setText(Q(it.LengthText()));
    lblProfileName_->setText(KeepTokens(Q(it.ProfileNameText())));
    imgProfile_->setToolTip(Q(it.ProfileHint()));
    lblSize_C_->setText(Q(it.SizeText()));
    DrawThumbnail();
    ShowExtraLines();
}

// Compares the lines with the item's further profiles by address and order, and rebuilds them only
// on a difference. If the lines show A and B and the item now has only B, both are dropped and B
// returns as number 1.
void TVidoeItemFrm::ShowExtraLines() {
    const auto& extras = item_->ExtraProfiles();
    // Equal sizes are checked first, which keeps extraLines_[i] in range in the loop.
    bool same = extras.size() == extraLines_.size();
    for (size_t i = 0; same && i < extras.size(); ++i)
        same = extraLines_[i]->Extra() == extras[i].get();
    if (!same) {
        for (TExtraProfileLine* line : extraLines_) delete line;
        extraLines_.clear();
        int number = 0;
        for (const auto& extra : extras) {
            auto* line = new TExtraProfileLine(
                extra.get(), ++number, ResourcePath(adapter_, "video_item_delete.svg"), this);
            line->SetColumnWidths(widths_);
            connect(
                line, &TExtraProfileLine::ProfileMenuRequested, this,
                [this](TMediaItem* e, QPoint at) { emit ExtraProfileMenuRequested(this, e, at); });
            connect(line, &TExtraProfileLine::RemoveRequested, this,
                    [this](TMediaItem* e) { emit ExtraProfileRemoveRequested(this, e); });
            extraLines_.push_back(line);
        }
        setFixedHeight(kRowHeight +
                       static_cast<int>(extraLines_.size()) * TExtraProfileLine::kLineHeight);
        // Exchanging one profile for another leaves the height unchanged and brings no resize
        // event, so the new lines must be placed here.
        Layout();
        // Qt keeps a child hidden when it is added to a parent already on screen, until it is
        // shown explicitly.
        for (TExtraProfileLine* line : extraLines_) line->show();
    }
    // Runs for kept lines as well as new ones, since their texts or the converting state may have
    // changed while the profiles stayed the same.
    for (TExtraProfileLine* line : extraLines_) {
        line->SetLocked(item_->Converting());
        line->ShowTexts();
    }
}

void TVidoeItemFrm::ApplyProfile(const TProfile* profile) {
    item_->ApplyProfile(profile);
    ShowItemTexts();
}

// Updates the size estimates alone, without the thumbnail and name work of ShowItemTexts.
void TVidoeItemFrm::RefreshSize() {
    item_->RefreshSize();
    lblSize_C_->setText(Q(item_->SizeText()));
    for (TExtraProfileLine* line : extraLines_) {
        line->Extra()->RefreshSize();
        line->ShowTexts();
    }
}

bool TVidoeItemFrm::SetState(int state, int percent) {
    if (!item_->SetState(state, percent)) {
        emit StateRefused(this, state);
        return false;
    }
    ShowState();
    return true;
}

void TVidoeItemFrm::ShowState() {
    const TItemStateView& v = item_->StateView();
    lblStatu_->setText(Q(v.StatusText));
    lblStatu_->setToolTip(Q(v.StatusHint));
    sprgrsbrCvt_->setValue(v.GaugePercent);
    sprgrsbrCvt_->setVisible(v.GaugeVisible);
    // The pointer may be over the row with the delete button already showing. Once the gauge is
    // gone, the button returns at the next enter event.
    if (v.GaugeVisible) btnDel_->hide();
    // A disabled picture also keeps eventFilter from asking for the profile chooser.
    imgProfile_->setEnabled(v.ProfilePictureEnabled);
    for (TExtraProfileLine* line : extraLines_) line->SetLocked(item_->Converting());
}

void TVidoeItemFrm::UpdateEffectButton() {
    const TMediaInfo& info = item_->Info();
    // Subtitles chosen on the editor's page count as its effects too.
    bool has = info.Clip || info.Crop || info.Watermark || info.Subtitles.Active();
    btnPopupEffect_->setIcon(
        QIcon(ResourcePath(adapter_, has ? "video_item_effect_on.svg" : "video_item_effect.svg")));
    btnPopupEffect_->setToolTip(has ? "查看特效" : "编辑特效");
    // The estimate is refreshed here as well, so a caller needs no separate RefreshSize after the
    // effects editor.
    RefreshSize();
}

// Draws the picture into the rectangle from FitPicture on a black canvas of the label's exact
// size; what the picture does not cover stays black. Without a usable picture, or with an empty
// label, both the label and thumbnailImage_ are cleared, so the two agree.
void TVidoeItemFrm::DrawThumbnail() {
    TBitmap* bmp = item_->Thumbnail();
    QSize target = imgSlit_->size();
    if (!bmp || target.isEmpty()) {
        thumbnailImage_ = QImage();
        imgSlit_->clear();
        return;
    }
    QImage source = BitmapToImage(*bmp);
    if (source.isNull()) {
        thumbnailImage_ = QImage();
        imgSlit_->clear();
        return;
    }
    TFitRect r = FitPicture(source.width(), source.height(), target.width(), target.height());
    QImage canvas(target, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        // The inner block ends the painter before the canvas is copied and turned into a pixmap.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(r.Left, r.Top, r.Width, r.Height), source);
    }
    thumbnailImage_ = canvas;
    imgSlit_->setPixmap(QPixmap::fromImage(canvas));
}

// left[i] is the left edge of column i, and the extra last entry is the right end. The default
// widths give 0, 108, 268, 328, 408, 574, 642 and 742. Heights come from kRowHeight, not height(),
// so the cells stay in the main part when further lines make the row taller.
void TVidoeItemFrm::Layout() {
    std::vector<int> left(widths_.size() + 1, 0);
    for (size_t i = 0; i < widths_.size(); ++i) left[i + 1] = left[i] + widths_[i];
    const int h = kRowHeight;

    // A 108-pixel column gives a 96x46 frame and, inside its 1-pixel border, a 94x44 thumbnail.
    // The lower bounds of 0 keep narrow columns from giving negative sizes.
    spnlImgBorder_->setGeometry(left[0] + 6, 3, std::max(0, widths_[0] - 12), h - 6);
    QSize slit(std::max(0, spnlImgBorder_->width() - 2), std::max(0, spnlImgBorder_->height() - 2));
    bool resized = imgSlit_->size() != slit;
    imgSlit_->setGeometry(1, 1, slit.width(), slit.height());

    lblSourceName_->setGeometry(left[1] + 4, 4, std::max(0, widths_[1] - 8), 22);
    // The property is missing until SetElided has run once; before that there is no name to
    // shorten.
    if (lblSourceName_->property("fullText").isValid())
        SetElided(lblSourceName_, lblSourceName_->property("fullText").toString());
    btnPopupEffect_->move(left[1] + 4, h - 20);
    lblExt_->setGeometry(left[2] + 4, 0, std::max(0, widths_[2] - 8), h);
    lblLength_->setGeometry(left[3] + 4, 0, std::max(0, widths_[3] - 8), h);
    imgProfile_->setGeometry(left[4] + 4, (h - 32) / 2, 32, 32);
    lblProfileName_->setGeometry(left[4] + 40, 0, std::max(0, widths_[4] - 44), h);
    lblSize_C_->setGeometry(left[5] + 4, 0, std::max(0, widths_[5] - 8), h);
    // Leaves room for the hover buttons. With the defaults the state cell ends at 642 + 4 + 76 =
    // 722, which is where the buttons begin (742 - 20) when the row is wide enough.
    int stateWidth = std::max(0, widths_[6] - 24);
    lblStatu_->setGeometry(left[6] + 4, 6, stateWidth, 20);
    sprgrsbrCvt_->setGeometry(left[6] + 4, 28, stateWidth, 16);

    // The hover buttons stack at the right end of the row, inside what shows
    // of it (columns wider than the list go on under the scroll bar).
    int bx = std::min(left[7], width()) - 20;
    // Buttons 16 pixels high at 1, 18 and 35 end by 51, within the 52-pixel main part.
    btnUp_->move(bx, 1);
    btnDel_->move(bx, 18);
    btnDown_->move(bx, 35);
    // Scaling the picture is the costly step, so it is repeated only for a new size.
    if (resized) DrawThumbnail();
    for (size_t i = 0; i < extraLines_.size(); ++i)
        extraLines_[i]->setGeometry(0, h + static_cast<int>(i) * TExtraProfileLine::kLineHeight,
                                    width(), TExtraProfileLine::kLineHeight);
}

void TVidoeItemFrm::ShowHoverButtons(bool over) {
    btnUp_->setVisible(over);
    btnDown_->setVisible(over);
    // isHidden asks whether the bar itself was hidden. isVisible would also be false while the row
    // or its list is not on screen.
    btnDel_->setVisible(over && sprgrsbrCvt_->isHidden());
}

// Acts on a left release inside the widget, so a press dragged off the picture does nothing. It
// returns false on every path, leaving the event to its normal handling.
bool TVidoeItemFrm::eventFilter(QObject* watched, QEvent* event) {
    // Presses on the labels and pictures reach the row itself (they ignore them).
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        auto* w = static_cast<QWidget*>(watched);
        if (me->button() != Qt::LeftButton || !w->rect().contains(me->position().toPoint()))
            return false;
        if (watched == imgSlit_) {
            emit InfoRequested(Q(ItemDetailText(*item_)));
        } else if (watched == imgProfile_ && imgProfile_->isEnabled()) {
            // The chooser's corner goes to the picture's right edge, 18 pixels above its top, in
            // screen coordinates.
            QPoint topRight = imgProfile_->mapToGlobal(QPoint(imgProfile_->width(), 0));
            emit ProfileChooserRequested(this, QPoint(topRight.x(), topRight.y() - 18));
        }
    }
    return false;
}

// Reports any mouse button, with Ctrl and Shift, and leaves the meaning for the selection to the
// receiver.
void TVidoeItemFrm::mousePressEvent(QMouseEvent* event) {
    emit Pressed(this, event->modifiers() & Qt::ControlModifier,
                 event->modifiers() & Qt::ShiftModifier);
    QFrame::mousePressEvent(event);
}

void TVidoeItemFrm::contextMenuEvent(QContextMenuEvent* event) {
    emit ContextMenuRequested(this, event->globalPos());
    // Accepting the event keeps it from going on to the parent widget, which could open a second
    // menu.
    event->accept();
}

// Moving onto a child of the row sends the row no leave event, so the buttons stay while the
// pointer is on them.
void TVidoeItemFrm::enterEvent(QEnterEvent* event) {
    ShowHoverButtons(true);
    QFrame::enterEvent(event);
}

void TVidoeItemFrm::leaveEvent(QEvent* event) {
    ShowHoverButtons(false);
    QFrame::leaveEvent(event);
}

void TVidoeItemFrm::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setPen(QColor(0xdd, 0xe3, 0xea));
    // height() counts the further lines too, so the separator lies at the bottom of the whole row.
    p.drawLine(0, height() - 1, width(), height() - 1);
}

void TVidoeItemFrm::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The hover buttons and the further lines depend on the row's width, not only on the columns.
    Layout();
}

}  // namespace zv
