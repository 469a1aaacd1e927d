/*
 * Keeps one text box in a fixed-size, non-modal tool window. The constructor fills it with a
 * placeholder, and ShowDetail replaces that text and shows the window. The show event this causes
 * centres the window on its owner.
 */
#include "app/item_detail_fm.h"

#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace zv {

TItmDetailFM::TItmDetailFM(QWidget* owner) : QDialog(owner, Qt::Tool) {
    setObjectName("TItmDetailFM");
    setWindowTitle(QString::fromUtf8("媒体文件信息"));
    setModal(false);
    setFixedSize(kClientWidth, kClientHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mmoMdInfo_ = new QPlainTextEdit(this);
    mmoMdInfo_->setObjectName("mmoMdInfo");
    mmoMdInfo_->setFrameShape(QFrame::NoFrame);
    mmoMdInfo_->setReadOnly(true);
    mmoMdInfo_->setFocusPolicy(Qt::NoFocus);
    mmoMdInfo_->setEnabled(false);
    QFont font(QStringLiteral("Microsoft Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    mmoMdInfo_->setFont(font);
    // Maroon also while disabled, which is how the memo always is.
    QPalette pal = mmoMdInfo_->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Text, QColor(0x80, 0x00, 0x00));
    mmoMdInfo_->setPalette(pal);
    mmoMdInfo_->setPlainText(QString::fromUtf8("暂无信息"));
    layout->addWidget(mmoMdInfo_);
}

bool TItmDetailFM::IsActive() const { return isVisible() && isActiveWindow(); }

void TItmDetailFM::ShowDetail(const QString& text) {
    // Only a visible and active window keeps its old text; one left open behind another still gets
    // the new text.
    if (IsActive()) return;
    mmoMdInfo_->setPlainText(text.isEmpty() ? QStringLiteral("No Datas") : text);
    show();
    raise();
}

void TItmDetailFM::showEvent(QShowEvent* event) {
    // Showing an already visible window sends no show event, so a window the user has moved stays
    // put when its text changes.
    if (QWidget* owner = parentWidget()) {
        QRect frame = owner->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}

}  // namespace zv
