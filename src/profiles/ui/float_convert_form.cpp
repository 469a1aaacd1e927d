/*
 * Drives the pop-up through one event filter: a move over the category list refills the profile
 * list, a move over the profile list shifts its selection, and a left release there hands the
 * choice to the adapter. A category item holds its comma text and a profile item a pointer to the
 * profile; two delegates draw the rows from these and ask the form for pictures and fitted lines.
 * Two timers step the selection while the mouse rests on a scroll button. Each show rebuilds the
 * category list but leaves the profile rows as they were.
 */
#include "profiles/ui/float_convert_form.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "profiles/comma_text.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "profiles/ui/text_cut.h"

namespace zv {

namespace {

constexpr int kPictureCount = 9;
constexpr int kTimerMs = 100;

// Colours of the design, written as red, green, blue.
const QColor kSelectedFill(0x7F, 0xC1, 0xFF);
const QColor kCategoryText(0x77, 0x77, 0x77);
const QColor kProfileText(0x5B, 0x5B, 0x5B);
const QColor kCategoryBack(0xF0, 0xF0, 0xF0);

// FillProfiles stores the pointer as an integer under Qt::UserRole and this turns it back. An item
// without that data reads as 0, which comes out as null. The item does not own the profile, so the
// pointer is good just as long as the profile itself lives.
const TProfile* ProfileOf(const QListWidgetItem* item) {
    if (!item) return nullptr;
    return reinterpret_cast<const TProfile*>(item->data(Qt::UserRole).value<quintptr>());
}

class TCategoryDelegate : public QStyledItemDelegate {
  public:
    explicit TCategoryDelegate(TFloatConvertForm* form) : QStyledItemDelegate(form), form_(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        std::vector<std::string> parts =
            SplitCommaText(index.data(Qt::DisplayRole).toString().toStdString());
        // Pads a short text with empty parts so that parts[1] and parts[2] exist. A text split
        // into a, 3 and b draws picture 3 and the caption b; the first part is the name that
        // CategoryHovered searches by and is not drawn.
        parts.resize(3);
        const QRect r = option.rect;
        painter->save();
        painter->setPen(kCategoryText);
        if (option.state & QStyle::State_Selected) {
            painter->fillRect(QRect(QPoint(r.left() + 24, r.top()), r.bottomRight()),
                              kSelectedFill);
            painter->setPen(Qt::black);
        }
        bool ok = false;
        // toInt gives 0 for text that is no number, and 0 is a valid picture index. The flag turns
        // that case into -1, for which the form returns its empty picture.
        int picture = QString::fromStdString(parts[1]).toInt(&ok);
        const QPixmap& pm = form_->CategoryPicture(ok ? picture : -1);
        if (!pm.isNull()) painter->drawPixmap(r.left() + 4, r.top() + 5, pm);
        // A null pixmap has width 0, so the caption then starts 14 pixels in; beside a 24-pixel
        // picture it starts at 38.
        int x = r.left() + pm.width() + 14;
        painter->drawText(QRect(x, r.top() + 7, r.right() - x, r.height() - 7),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          QString::fromStdString(parts[2]));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), TFloatConvertForm::kCategoryItemHeight);
    }

  private:
    TFloatConvertForm* form_;
};

class TProfileDelegate : public QStyledItemDelegate {
  public:
    explicit TProfileDelegate(TFloatConvertForm* form) : QStyledItemDelegate(form), form_(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const TProfile* p = form_->ProfileAt(index.row());
        if (!p) return;
        const QRect r = option.rect;
        painter->save();
        painter->setPen(kProfileText);
        if (option.state & QStyle::State_Selected) {
            painter->fillRect(QRect(QPoint(r.left() + 40, r.top()), r.bottomRight()),
                              kSelectedFill);
            painter->setPen(Qt::black);
        }
        const QPixmap& pm = form_->ProfilePicture();
        if (!pm.isNull()) painter->drawPixmap(r.left() + 4, r.top() + 4, pm);
        int x = r.left() + pm.width() + 10;
        // In a 339-pixel row starting at 0, a 36-pixel picture puts x at 46; right() is 338, which
        // leaves 292 pixels for both lines.
        int w = r.right() - x;
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
        const QFontMetrics metrics = painter->fontMetrics();
        painter->drawText(
            QRect(x, r.top() + 6, w, 19), flags,
            TFloatConvertForm::FitLine(
                metrics, QString::fromStdString(p->FullName + "(." + p->ExtName + ")"), w));
        // The description can be cut twice: DescriptionLine passes text of up to 450 pixels whole,
        // while the column is 492 - 153 = 339 wide, so FitLine shortens it to the room left in
        // this row.
        painter->drawText(QRect(x, r.top() + 25, w, r.height() - 25), flags,
                          TFloatConvertForm::FitLine(metrics, form_->DescriptionLine(p), w));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), TFloatConvertForm::kProfileItemHeight);
    }

  private:
    TFloatConvertForm* form_;
};

QListWidget* MakeList(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking Qt sends moves just while a button is held, and selection by hovering would
    // stop working. The viewport, not the list, receives these events.
    list->viewport()->setMouseTracking(true);
    return list;
}

}  // namespace

TFloatConvertForm::TFloatConvertForm(TPfDataAdapter* adapter, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), adapter_(adapter) {
    setObjectName("TFloatConvertForm");
    setFixedSize(kClientWidth, kClientHeight);

    // No separator is added here, so AppDir must end in one.
    const QString resource = QString::fromStdString(adapter_->AppDir()) + "Resource/";
    // A file that fails to load still adds a null pixmap, which keeps each picture at the index
    // given by its file name, 0 to 8.
    for (int i = 0; i < kPictureCount; ++i)
        slphmglstFCvt_.emplace_back(resource + QString("category%1.png").arg(i));
    profilePicture_ = QPixmap(resource + "mp4.jpg");

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    scrlbxCatelog_ = new QWidget(this);
    scrlbxCatelog_->setObjectName("scrlbxCatelog");
    scrlbxCatelog_->setFixedWidth(kCategoryWidth);
    auto* left = new QVBoxLayout(scrlbxCatelog_);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    spnlCattitle_ = new QLabel(QString::fromUtf8("转换分类"), scrlbxCatelog_);
    spnlCattitle_->setObjectName("spnlCattitle");
    spnlCattitle_->setFixedHeight(26);
    spnlCattitle_->setAlignment(Qt::AlignCenter);
    left->addWidget(spnlCattitle_);
    lstCatelog_ = MakeList(scrlbxCatelog_, "lstCatelog");
    // setItemDelegate takes no ownership; the form, as parent, deletes the delegate.
    lstCatelog_->setItemDelegate(new TCategoryDelegate(this));
    QPalette pal = lstCatelog_->palette();
    pal.setColor(QPalette::Base, kCategoryBack);
    lstCatelog_->setPalette(pal);
    left->addWidget(lstCatelog_);
    layout->addWidget(scrlbxCatelog_);

    scrlbxProList_ = new QWidget(this);
    scrlbxProList_->setObjectName("scrlbxProList");
    auto* right = new QVBoxLayout(scrlbxProList_);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    btnScrollUP_ = new QPushButton(QString::fromUtf8("上一项"), scrlbxProList_);
    btnScrollUP_->setObjectName("btnScrollUP");
    btnScrollUP_->setFixedHeight(24);
    btnScrollUP_->setIcon(QIcon(resource + "control/scroll_up.svg"));
    lstProfiles_ = MakeList(scrlbxProList_, "lstProfiles");
    lstProfiles_->setItemDelegate(new TProfileDelegate(this));
    pal = lstProfiles_->palette();
    pal.setColor(QPalette::Base, Qt::white);
    lstProfiles_->setPalette(pal);
    btnScrollDown_ = new QPushButton(QString::fromUtf8("下一项"), scrlbxProList_);
    btnScrollDown_->setObjectName("btnScrollDown");
    btnScrollDown_->setFixedHeight(24);
    btnScrollDown_->setIcon(QIcon(resource + "control/scroll_down.svg"));
    right->addWidget(btnScrollUP_);
    right->addWidget(lstProfiles_, 1);
    right->addWidget(btnScrollDown_);
    // The wheel scrolls the profiles wherever the focus is given to the column.
    scrlbxProList_->setFocusPolicy(Qt::StrongFocus);
    scrlbxProList_->setFocusProxy(lstProfiles_);
    layout->addWidget(scrlbxProList_, 1);

    tmrScrollUP_ = new QTimer(this);
    tmrScrollUP_->setInterval(kTimerMs);
    tmrSrollDown_ = new QTimer(this);
    tmrSrollDown_->setInterval(kTimerMs);
    connect(tmrScrollUP_, &QTimer::timeout, this, &TFloatConvertForm::ScrollUpTick);
    connect(tmrSrollDown_, &QTimer::timeout, this, &TFloatConvertForm::ScrollDownTick);

    // The filters go in after the lists, buttons and timers exist, because eventFilter uses those
    // pointers for whatever event reaches it first.
    lstCatelog_->viewport()->installEventFilter(this);
    lstProfiles_->viewport()->installEventFilter(this);
    btnScrollUP_->installEventFilter(this);
    btnScrollDown_->installEventFilter(this);
    btnScrollUP_->setEnabled(false);
    btnScrollDown_->setEnabled(false);
}

const QPixmap& TFloatConvertForm::CategoryPicture(int index) const {
    if (index < 0 || index >= static_cast<int>(slphmglstFCvt_.size())) return noPicture_;
    return slphmglstFCvt_[static_cast<size_t>(index)];
}

const TProfile* TFloatConvertForm::ProfileAt(int row) const {
    return ProfileOf(lstProfiles_->item(row));
}

QString TFloatConvertForm::FitLine(const QFontMetrics& metrics, const QString& line, int width) {
    if (metrics.horizontalAdvance(line) <= width) return line;
    // A description already shortened by DescriptionLine brings its own dots. They come off first,
    // so that "abcdef.." one letter too wide becomes "abcde.." and not "abcdef" with a longer row
    // of dots.
    QString cut = line.endsWith("..") ? line.chopped(2) : line;
    // The dots count towards the width. When not even they fit, the loop ends on an empty text and
    // the result is just "..".
    while (!cut.isEmpty() && metrics.horizontalAdvance(cut + "..") > width) {
        cut.chop(1);
        // Not half of a character outside the basic plane.
        if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    }
    return cut + "..";
}

QString TFloatConvertForm::DescriptionLine(const TProfile* profile) const {
    const QString desc = QString::fromStdString(profile->Desc);
    // The test is in pixels but the cut is in bytes: 48 bytes hold 48 ASCII letters or 16
    // characters of three bytes each.
    if (QFontMetrics(font()).horizontalAdvance(desc) < kDescWidthLimit) return desc;
    return QString::fromStdString(Utf8Prefix(profile->Desc, kDescBytes)) + "..";
}

void TFloatConvertForm::showEvent(QShowEvent* event) {
    lstCatelog_->clear();
    for (const std::string& s : adapter_->GetCatalogList()) {
        auto* item = new QListWidgetItem(QString::fromStdString(s), lstCatelog_);
        // The category whose profiles are still listed stays marked.
        if (item->text() == lastCategory_) lstCatelog_->setCurrentItem(item);
    }
    QWidget::showEvent(event);
}

void TFloatConvertForm::FillProfiles(const QString& categoryName) {
    lstProfiles_->setUpdatesEnabled(false);
    lstProfiles_->clear();
    int count = 0;
    if (const TProfileList* profiles = adapter_->FindProfiles(categoryName.toStdString())) {
        for (const auto& p : *profiles) {
            // The numbered text tells ProfileHovered whether the mouse has changed rows; the
            // delegate draws from the pointer instead.
            auto* item = new QListWidgetItem(QString("Profile%1").arg(count++), lstProfiles_);
            item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(p.get())));
        }
    }
    // The two 24-pixel buttons leave 409 - 48 = 361 pixels for the list. Eight rows of 44 take 352
    // and fit; nine take 396 and need scrolling.
    const bool scroll = count >= kScrollFrom;
    btnScrollUP_->setEnabled(scroll);
    btnScrollDown_->setEnabled(scroll);
    // A timer still running from a longer list would go on moving the selection although its
    // button is now off.
    if (!scroll) {
        tmrScrollUP_->stop();
        tmrSrollDown_->stop();
    }
    lstProfiles_->setUpdatesEnabled(true);
}

void TFloatConvertForm::CategoryHovered(const QPoint& pos) {
    QListWidgetItem* item = lstCatelog_->itemAt(pos);
    // Moves within one category end here, so the profiles are not rebuilt for every pixel. The
    // whole comma text is compared, not just the name.
    if (!item || item->text() == lastCategory_) return;
    lstCatelog_->setCurrentItem(item);
    lastCategory_ = item->text();
    std::vector<std::string> parts = SplitCommaText(lastCategory_.toStdString());
    FillProfiles(parts.empty() ? QString() : QString::fromStdString(parts[0]));
}

void TFloatConvertForm::ProfileHovered(const QPoint& pos) {
    QListWidgetItem* item = lstProfiles_->itemAt(pos);
    if (item && item->text() != lastProfile_) {
        lastProfile_ = item->text();
        lstProfiles_->setCurrentItem(item);
    }
    scrlbxProList_->setFocus();
}

void TFloatConvertForm::ProfileClicked() {
    const TProfile* p = ProfileOf(lstProfiles_->currentItem());
    // p is null when there is no current item, so the second test may dereference it. A current
    // item can be unselected, as after a Ctrl+click on it, and then nothing is chosen.
    if (!p || !lstProfiles_->currentItem()->isSelected()) return;
    adapter_->ChooseProfile(p);
    hide();
}

void TFloatConvertForm::SelectProfileRow(int row) {
    lstProfiles_->setCurrentRow(row);
    if (QListWidgetItem* item = lstProfiles_->item(row)) lstProfiles_->scrollToItem(item);
}

void TFloatConvertForm::ScrollUpTick() {
    int row = lstProfiles_->currentRow();
    // Stops at the first row; with no current row, -1, it does nothing.
    if (lstProfiles_->count() > 0 && row > 0) SelectProfileRow(row - 1);
}

void TFloatConvertForm::ScrollDownTick() {
    int row = lstProfiles_->currentRow();
    // With no current row, -1 is below the last index of a filled list, so the first tick selects
    // row 0. In an empty list -1 < -1 fails and nothing happens.
    if (row < lstProfiles_->count() - 1) SelectProfileRow(row + 1);
}

bool TFloatConvertForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == lstCatelog_->viewport()) {
        if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress)
            CategoryHovered(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (watched == lstProfiles_->viewport()) {
        if (type == QEvent::MouseMove)
            ProfileHovered(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (type == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            ProfileClicked();  // the press has selected the item under the mouse
    } else if (watched == btnScrollUP_ || watched == btnScrollDown_) {
        QTimer* timer = watched == btnScrollUP_ ? tmrScrollUP_ : tmrSrollDown_;
        auto* button = static_cast<QPushButton*>(watched);
        // Hovering does the scrolling, not pressing. Leave stops the timer even if the button was
        // disabled meanwhile.
        if (type == QEvent::Enter && button->isEnabled())
            timer->start();
        else if (type == QEvent::Leave)
            timer->stop();
    }
    // The base class lets the event through, so the lists still do their own press handling, on
    // which ProfileClicked relies for the selected row.
    return QWidget::eventFilter(watched, event);
}

}  // namespace zv
