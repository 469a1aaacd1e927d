// The toolbar at the top of the main window: buttons that run the main
// window's actions, two of them with drop-down menus, and two info labels.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <vector>

#include "item/action_state.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;

namespace zv {

// The 43-pixel toolbar pictures, by their index in the main window's picture
// list; the pause action's data names the one it shows (TPausePicture).
enum TToolBarPicture : int {
    tpAddFile = 0,
    tpAddFolder = 1,
    tpRemove = 2,
    tpClear = 3,
    tpClip = 4,
    tpConvert = 5,
    tpPause = ppPause,
    tpStop = 7,
    tpChain = 8,
    tpEffects = 9,
    tpResume = ppResume,
    tpAddClone = 11,
    tpPictureCount = 12,
};

// A picture of the list from resourceDir/toolbar/ ("<NN>_<name>.svg"), with its
// grey variant as the disabled look. Null outside the list.
QIcon ToolBarPicture(const QString& resourceDir, int index);

// The main window's actions and menus the toolbar shows; hidden actions hide
// their buttons.
struct TToolBarActions {
    QAction* AddFile = nullptr;
    QAction* RmvItem = nullptr;
    QAction* Clip = nullptr;
    QAction* Chain = nullptr;
    QAction* Effects = nullptr;
    QAction* AddClone = nullptr;
    QAction* Convert = nullptr;
    QAction* CvtPause = nullptr;
    QAction* CvtStop = nullptr;
    QMenu* pmMainFile = nullptr;  // drop-down of the add button
    QMenu* pmMainRmv = nullptr;   // drop-down of the remove button
};

class TToolBarFrm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kButtonWidth = 50;
    static constexpr int kButtonHeight = 49;
    static constexpr int kPictureSize = 43;

    // resourceDir: the program's Resource/ folder (with a trailing "/").
    // Each action gets its picture; the pause button follows the pause
    // action's data (tpPause or tpResume) whenever the action changes.
    TToolBarFrm(const TToolBarActions& actions, const QString& resourceDir,
                QWidget* parent = nullptr);

    QToolBar* stlbrOpps() const { return stlbrOpps_; }
    // The buttons in their order, separators and dividers left out.
    const std::vector<QToolButton*>& Buttons() const { return buttons_; }
    QToolButton* ButtonOf(QAction* action) const;
    QWidget* spnlInfo() const { return spnlInfo_; }
    QLabel* InfoLabel(int i) const { return i == 0 ? lblThanks_ : lblHint_; }

  private:
    QToolButton* AddButton(QAction* action, int picture, QMenu* menu);
    void ShowPausePicture();

    QString resourceDir_;
    TToolBarActions actions_;
    QToolBar* stlbrOpps_;
    std::vector<QToolButton*> buttons_;
    QWidget* spnlInfo_;
    QLabel* lblThanks_;
    QLabel* lblHint_;
};

}  // namespace zv
