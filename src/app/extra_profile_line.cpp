/*
 * Lays one further profile out under the columns of the list header and turns clicks on it into
 * signals. The widget borrows its TMediaItem: ShowTexts only reads it, and both signals hand the
 * pointer to the receiver, which does the changing. New column widths and resizes lead to Layout,
 * a change of the lock leads to ShowTexts. After the item changes, ShowTexts must be called again,
 * as nothing here watches it.
 */
#include "app/extra_profile_line.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <algorithm>

#include "item/media_item.h"
#include "profiles/entities.h"

namespace zv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Seven columns, the fewest Layout can work with, as it reads left[7].
const std::vector<int> kDefaultWidths = {108, 160, 60, 80, 166, 68, 100};

QLabel* MakeLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

}  // namespace

TExtraProfileLine::TExtraProfileLine(TMediaItem* extra, int number, const QString& removePicture,
                                     QWidget* parent)
    : QWidget(parent), extra_(extra), widths_(kDefaultWidths) {
    setObjectName(QStringLiteral("spnlExtraProfile"));
    setFixedHeight(kLineHeight);
    lblCaption_ = MakeLabel(this, "lblCaption");
    lblCaption_->setText(QStringLiteral("└ 追加方案 %1").arg(number));
    lblCaption_->setEnabled(false);  // drawn grey: it names, it does not act
    lblProfileName_ = MakeLabel(this, "lblProfileName");
    lblProfileName_->setCursor(Qt::PointingHandCursor);
    lblExt_ = MakeLabel(this, "lblExt");
    lblSize_C_ = MakeLabel(this, "lblSize_C");
    btnRemove_ = new QToolButton(this);
    btnRemove_->setObjectName(QStringLiteral("btnRemove"));
    btnRemove_->setToolTip(QStringLiteral("移除此转换方案"));
    btnRemove_->setIcon(QIcon(removePicture));
    btnRemove_->setIconSize(QSize(14, 14));
    btnRemove_->setAutoRaise(true);
    btnRemove_->setFocusPolicy(Qt::NoFocus);
    btnRemove_->resize(18, 18);
    // A QLabel has no clicked signal, so its mouse events are watched in eventFilter.
    lblProfileName_->installEventFilter(this);
    connect(btnRemove_, &QToolButton::clicked, this, [this] { emit RemoveRequested(extra_); });
    ShowTexts();
    Layout();
}

void TExtraProfileLine::ShowTexts() {
    const TMediaInfo& info = extra_->Info();
    const QString name = Q(extra_->ProfileNameText());
    lblProfileName_->setText(name);
    lblProfileName_->setToolTip(locked_ ? Q(extra_->ProfileHint())
                                        : QStringLiteral("点击更换转换方案\n") +
                                              Q(extra_->ProfileHint()));
    lblExt_->setText(Q(info.Ext));
    lblSize_C_->setText(Q(extra_->SizeText()));
}

void TExtraProfileLine::SetColumnWidths(const std::vector<int>& widths) {
    // A shorter list would make Layout read past the end of left, so the old widths stay.
    if (widths.size() < kDefaultWidths.size()) return;
    widths_ = widths;
    Layout();
}

void TExtraProfileLine::SetLocked(bool locked) {
    locked_ = locked;
    btnRemove_->setVisible(!locked);
    lblProfileName_->setCursor(locked ? Qt::ArrowCursor : Qt::PointingHandCursor);
    ShowTexts();
}

void TExtraProfileLine::Layout() {
    // left[i] is the left edge of column i, and the extra last entry is the right edge of the last
    // column. The default widths give 0, 108, 268, 328, 408, 574, 642, 742, so the caption starts
    // at 112 and is 152 wide.
    std::vector<int> left(widths_.size() + 1, 0);
    for (size_t i = 0; i < widths_.size(); ++i) left[i + 1] = left[i] + widths_[i];
    const int h = kLineHeight;
    lblCaption_->setGeometry(left[1] + 4, 0, std::max(0, widths_[1] - 8), h);
    lblExt_->setGeometry(left[2] + 4, 0, std::max(0, widths_[2] - 8), h);
    lblProfileName_->setGeometry(left[4] + 40, 0, std::max(0, widths_[4] - 44), h);
    lblSize_C_->setGeometry(left[5] + 4, 0, std::max(0, widths_[5] - 8), h);
    // The button keeps to the visible part of the seventh column. With the default widths it
    // stands at 702 in a wide window; in one 600 wide, bx is 560 and the column's own edge wins
    // with 646.
    const int bx = std::min(left[7], width()) - 40;
    btnRemove_->move(std::max(left[6] + 4, bx), (h - btnRemove_->height()) / 2);
}

bool TExtraProfileLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblProfileName_ && event->type() == QEvent::MouseButtonRelease && !locked_) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The release must fall inside the label, so a press dragged off it opens nothing.
        if (me->button() == Qt::LeftButton &&
            lblProfileName_->rect().contains(me->position().toPoint()))
            emit ProfileMenuRequested(
                extra_, lblProfileName_->mapToGlobal(QPoint(0, lblProfileName_->height())));
    }
    return false;
}

void TExtraProfileLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

}  // namespace zv
