// The effects editor window "编辑影片效果": plays the current item in its own
// preview player with the crop shown as masks over the picture, and edits
// the item's clip, crop, watermark and subtitles on four pages. It only shows
// and wires TEffectEditor, which holds every rule.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

#include "item/effect_editor.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QWidget;

namespace zv {

class TFFPlayer;
class TMediaItem;
class TPfDataAdapter;
class TPlayerView;
class TSubtitlePageFrm;

class TEffectForm : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 740, kClientHeight = 581;

    // item: the current item (none gives an empty editor); page: the page to
    // open on; adapter: the libraries' folder and the operation log.
    TEffectForm(TPfDataAdapter* adapter, TMediaItem* item, int page, QWidget* parent = nullptr);
    ~TEffectForm() override;

    TEffectEditor& Editor() { return editor_; }
    // The form's own player; it goes with the form.
    TFFPlayer* FFPlayer() const { return player_.get(); }

    // Answers the font dialog in place of a user (tests); empty: the dialog.
    std::function<bool(const std::optional<TWmFont>& start, TWmFont& chosen)> FontDialog;

    // Image index of one of the player's buttons (1 pause, 2 play, 4 muted, 5 sound on).
    static int ImageIndex(const QToolButton* button);

    // The controls, by their names.
    TPlayerView* spnlOriginalVdo = nullptr;
    QWidget *spnlhideTop = nullptr, *spnlhideLeft = nullptr, *spnlhideRight = nullptr,
            *spnlhideBtm = nullptr;
    QToolButton* sbtbtnCanPlay = nullptr;
    QWidget* spnlOpparea = nullptr;
    // The shown picture's place in the edit area, under the box and the sample.
    QWidget* spnlPictureArea = nullptr;
    QWidget* pbPreview = nullptr;
    QWidget* Shape1 = nullptr;
    QLabel* lblWMInfo = nullptr;
    QSlider* strckbrProcess = nullptr;
    QToolButton *btnPlayPause = nullptr, *btnStop = nullptr, *btnSetBegin = nullptr,
                *btnSetEnd = nullptr, *btnSilent = nullptr, *btnStepBack = nullptr,
                *btnStepForward = nullptr;
    QSlider* strckbrVolumn = nullptr;
    QLabel *lblTime = nullptr, *lblDuration = nullptr;
    QTabWidget* pgcEffects = nullptr;
    QLineEdit *sTimePickerStart = nullptr, *sTimePickerEnd = nullptr;
    QPushButton *sbtbtnDuraOK = nullptr, *sbtbtnDuraCancel = nullptr;
    QLineEdit *editTop = nullptr, *editLeft = nullptr, *editRight = nullptr, *editBtm = nullptr;
    QPushButton *sbtbtnMarOK = nullptr, *sbtbtnMarCancel = nullptr;
    QCheckBox* chkAlowWM = nullptr;
    QLineEdit* editWMContent = nullptr;
    QPushButton* btnWMFont = nullptr;
    QSpinBox *editWRTop = nullptr, *editWRLeft = nullptr;
    QPushButton *sbtbtnWMOK = nullptr, *sbtbtnWMCancel = nullptr;
    QPushButton *btnAllEffect = nullptr, *btnClearall = nullptr;
    TSubtitlePageFrm* frmSubtitle = nullptr;  // the "字幕" page

  protected:
    void showEvent(QShowEvent* event) override;
    // Closing, by any way: the player stops (waiting) before the window goes.
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The font dialog (FontDialog when set). False: cancelled.
    virtual bool ChooseFont(const std::optional<TWmFont>& start, TWmFont& chosen);

  private:
    void CreatePreview(QWidget* parent);
    void CreateEditArea(QWidget* parent);
    QWidget* CreatePlayerRow(QWidget* parent);
    QWidget* CreateClipPage();
    QWidget* CreateCropPage();
    QWidget* CreateWatermarkPage();
    // The controls' events reach the editor; each part shows its result.
    void Wire();
    void WirePlayer();
    void WireClip();
    void WireCrop();
    void WireWatermark();
    void MakePlayer();
    void FontClicked();
    void FileOpened(int64_t duration, int& screenWidth, int& screenHeight);
    void Position(int64_t pts);
    // Show the editor's state.
    void SyncAll();
    void SyncPlayer();
    void SyncClip();
    // A time typed into a clip field: taken, or refused with a message.
    void ClipTyped(QLineEdit* edit, bool begin);
    void SyncCrop();
    void SyncWatermark();

    TPfDataAdapter* adapter_;
    TEffectEditor editor_;
    std::unique_ptr<IEffectPlayer> playerLink_;
    // Declared last: freed first, before the widgets it draws on.
    std::unique_ptr<TFFPlayer> player_;
    bool shown_ = false;
    bool syncing_ = false;  // the window shows the editor's state: no user events
};

}  // namespace zv
