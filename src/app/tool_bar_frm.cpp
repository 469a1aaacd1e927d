/*
 * Builds a bar of picture buttons from the main window's actions, with two info labels beside it.
 * The constructor calls AddButton in display order, which also fills buttons_. After that the
 * actions drive their buttons by themselves, except for the pause picture: each change of the
 * pause action runs ShowPausePicture, which picks the icon from the action's data.
 */
#include "app/tool_bar_frm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zv {

namespace {

// Indexed by TToolBarPicture, so the order must match that enum. Index 6 gives
// toolbar/06_pause.svg and, for the disabled look, toolbar/06_pause_grey.svg.
const char* const kPictureNames[tpPictureCount] = {
    "00_add_file", "01_add_folder", "02_remove", "03_clear",   "04_clip",   "05_convert",
    "06_pause",    "07_stop",       "08_chain",  "09_effects", "10_resume", "11_add_clone",
};

}  // namespace

QIcon ToolBarPicture(const QString& resourceDir, int index) {
    if (index < 0 || index >= tpPictureCount) return QIcon();
    const QString base = resourceDir + "toolbar/" + QString::fromLatin1(kPictureNames[index]);
    QIcon icon;
    const QSize size(TToolBarFrm::kPictureSize, TToolBarFrm::kPictureSize);
    icon.addFile(base + ".svg", size, QIcon::Normal);
    icon.addFile(base + "_grey.svg", size, QIcon::Disabled);
    return icon;
}

TToolBarFrm::TToolBarFrm(const TToolBarActions& actions, const QString& resourceDir,
                         QWidget* parent)
    : QWidget(parent), resourceDir_(resourceDir), actions_(actions) {
    setObjectName("TToolBarFrm");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 6, 4, 6);
    layout->setSpacing(8);

    stlbrOpps_ = new QToolBar(this);
    stlbrOpps_->setObjectName("stlbrOpps");
    stlbrOpps_->setMovable(false);
    stlbrOpps_->setFloatable(false);
    stlbrOpps_->setIconSize(QSize(kPictureSize, kPictureSize));
    stlbrOpps_->setToolButtonStyle(Qt::ToolButtonIconOnly);

    stlbrOpps_->addSeparator();
    AddButton(actions.AddFile, tpAddFile, actions.pmMainFile)->setObjectName("tbtnAddFile");
    AddButton(actions.RmvItem, tpRemove, actions.pmMainRmv)->setObjectName("tbtnRmvFile");
    stlbrOpps_->addSeparator();
    AddButton(actions.Clip, tpClip, nullptr)->setObjectName("tbtnClip");
    AddButton(actions.Chain, tpChain, nullptr)->setObjectName("tbtnChain");
    AddButton(actions.Effects, tpEffects, nullptr)->setObjectName("tbtnEffects");
    AddButton(actions.AddClone, tpAddClone, nullptr)->setObjectName("tbtnAddClone");
    stlbrOpps_->addSeparator();
    AddButton(actions.Convert, tpConvert, nullptr)->setObjectName("tbtnConvert");
    AddButton(actions.CvtPause, tpPause, nullptr)->setObjectName("tbtnPause");
    AddButton(actions.CvtStop, tpStop, nullptr)->setObjectName("tbtnStop");
    layout->addWidget(stlbrOpps_);

    spnlInfo_ = new QWidget(this);
    spnlInfo_->setObjectName("spnlInfo");
    auto* info = new QVBoxLayout(spnlInfo_);
    info->setContentsMargins(0, 4, 0, 4);
    lblThanks_ =
        new QLabel(QString::fromUtf8("非常感谢您使用Zentrava系列视频转换软件!"), spnlInfo_);
    lblHint_ = new QLabel(
        QString::fromUtf8("操作提示：按住[Ctrl]或[Shift]可同时选中多个文件进行批量设置和转换"),
        spnlInfo_);
    info->addWidget(lblThanks_);
    info->addWidget(lblHint_);
    layout->addWidget(spnlInfo_, 1);

    if (actions_.CvtPause) {
        // The action's data may already say tpResume, and no change signal would report that, so
        // the picture is set once by hand.
        ShowPausePicture();
        connect(actions_.CvtPause, &QAction::changed, this, &TToolBarFrm::ShowPausePicture);
    }
}

QToolButton* TToolBarFrm::AddButton(QAction* action, int picture, QMenu* menu) {
    if (!action) {
        // A button without its action still keeps its place in the order.
        action = new QAction(this);
        action->setEnabled(false);
    }
    // An action that already has an icon keeps it.
    if (action->icon().isNull()) action->setIcon(ToolBarPicture(resourceDir_, picture));
    stlbrOpps_->addAction(action);
    // The toolbar creates the widget itself, a QToolButton for a plain action, so it has to be
    // looked up after addAction.
    auto* button = qobject_cast<QToolButton*>(stlbrOpps_->widgetForAction(action));
    button->setFixedSize(kButtonWidth, kButtonHeight);
    if (menu) {
        button->setMenu(menu);
        // A click on the button still runs the action; only the arrow beside it opens the menu.
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    buttons_.push_back(button);
    return button;
}

QToolButton* TToolBarFrm::ButtonOf(QAction* action) const {
    // Null for an action that is not on this toolbar.
    return qobject_cast<QToolButton*>(stlbrOpps_->widgetForAction(action));
}

void TToolBarFrm::ShowPausePicture() {
    QAction* pause = actions_.CvtPause;
    bool ok = false;
    int picture = pause->data().toInt(&ok);
    // Data that is missing, not a number or some other picture falls back to the pause picture.
    if (!ok || (picture != tpPause && picture != tpResume)) picture = tpPause;
    // Setting the icon reports a change again: set it only when it differs.
    if (pause->property("zvPicture").toInt() == picture + 1) return;
    // Stored one higher because an unset property reads as 0: pause is kept as 7, resume as 11. It
    // must be stored before setIcon, whose change signal calls this method again; that inner call
    // then finds the same value and returns.
    pause->setProperty("zvPicture", picture + 1);
    pause->setIcon(ToolBarPicture(resourceDir_, picture));
}

}  // namespace zv
