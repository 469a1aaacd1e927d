// One row of the conversion list: shows a media item (thumbnail, name,
// format, length, profile, estimated size, state) and reports the user's
// presses and clicks to the list.
#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "item/media_item.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace zv {

class TExtraProfileLine;
class TPfDataAdapter;

class TVidoeItemFrm : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 52;

    // Shows item, which the list's model owns and frees after the row.
    TVidoeItemFrm(TPfDataAdapter* adapter, TMediaItem& item, QWidget* parent = nullptr);
    ~TVidoeItemFrm() override;

    TMediaItem& Item() { return *item_; }
    TMediaInfo& Info() { return item_->Info(); }
    const std::string& ItemName() const { return item_->Info().ItemName; }

    // Left edges follow the list header's column widths.
    void SetColumnWidths(const std::vector<int>& widths);
    // The selected or unselected look.
    void SetSelectedLook(bool selected);
    bool SelectedLook() const { return selected_; }

    // Shows the item's texts again (after a profile, a setting or a size
    // change), its further profiles as lines under it among them.
    void ShowItemTexts();
    // The lines of the further profiles, in the item's order.
    const std::vector<TExtraProfileLine*>& ExtraLines() const { return extraLines_; }
    void ApplyProfile(const TProfile* profile);
    void RefreshSize();
    // Gives the item a conversion state (TItemState) and shows it; false,
    // nothing changed and StateRefused emitted, for any other number.
    bool SetState(int state, int percent = 0);
    // Shows the item's conversion state as it is.
    void ShowState();
    // The output of the item's last finished conversion; empty before.
    const QString& LastOutput() const { return lastOutput_; }
    void SetLastOutput(const QString& file) { lastOutput_ = file; }
    // The output its running (or waiting) task writes.
    const QString& PendingOutput() const { return pendingOutput_; }
    void SetPendingOutput(const QString& file) { pendingOutput_ = file; }
    // The effect button's look after the effects editor.
    void UpdateEffectButton();

    // Controls, by the names the list's tests and skins use.
    QLabel* imgSlit() const { return imgSlit_; }
    QLabel* imgProfile() const { return imgProfile_; }
    QLabel* lblSourceName() const { return lblSourceName_; }
    QLabel* lblExt() const { return lblExt_; }
    QLabel* lblLength() const { return lblLength_; }
    QLabel* lblProfileName() const { return lblProfileName_; }
    QLabel* lblSize_C() const { return lblSize_C_; }
    QLabel* lblStatu() const { return lblStatu_; }
    QProgressBar* sprgrsbrCvt() const { return sprgrsbrCvt_; }
    QToolButton* btnPopupEffect() const { return btnPopupEffect_; }
    QToolButton* btnDel() const { return btnDel_; }
    QToolButton* btnUp() const { return btnUp_; }
    QToolButton* btnDown() const { return btnDown_; }
    // The thumbnail as drawn into imgSlit (fitted); null without a picture.
    const QImage& ThumbnailImage() const { return thumbnailImage_; }

  signals:
    void Pressed(TVidoeItemFrm* row, bool ctrl, bool shift);
    void DeleteRequested(TVidoeItemFrm* row);
    void MoveUpRequested(TVidoeItemFrm* row);
    void MoveDownRequested(TVidoeItemFrm* row);
    // The thumbnail was clicked: the detail window shows infoText.
    void InfoRequested(const QString& infoText);
    // The profile picture was clicked: the chooser opens with its top-left there.
    void ProfileChooserRequested(TVidoeItemFrm* row, QPoint topLeft);
    void EffectRequested(TVidoeItemFrm* row);
    // A right click (or the menu key) on the row, at that screen point.
    void ContextMenuRequested(TVidoeItemFrm* row, QPoint globalPos);
    // SetState was given a number outside the state table.
    void StateRefused(TVidoeItemFrm* row, int state);
    // A further profile's line asks for another profile, or to go.
    void ExtraProfileMenuRequested(TVidoeItemFrm* row, TMediaItem* extra, QPoint globalPos);
    void ExtraProfileRemoveRequested(TVidoeItemFrm* row, TMediaItem* extra);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Layout();
    void DrawThumbnail();
    void ShowHoverButtons(bool over);
    void ShowExtraLines();

    TPfDataAdapter* adapter_;
    TMediaItem* item_;  // the model's; outlives the row
    std::vector<int> widths_;
    bool selected_ = false;
    QString lastOutput_;
    QString pendingOutput_;
    QImage thumbnailImage_;

    QFrame* spnlImgBorder_;
    QLabel* imgSlit_;
    QLabel* lblSourceName_;
    QLabel* lblExt_;
    QLabel* lblLength_;
    QLabel* imgProfile_;
    QLabel* lblProfileName_;
    QLabel* lblSize_C_;
    QLabel* lblStatu_;
    QProgressBar* sprgrsbrCvt_;
    QToolButton* btnPopupEffect_;
    QToolButton* btnDel_;
    QToolButton* btnUp_;
    QToolButton* btnDown_;
    std::vector<TExtraProfileLine*> extraLines_;
};

}  // namespace zv
