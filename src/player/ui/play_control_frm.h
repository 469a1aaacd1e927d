// The preview panel: a video area, position bar, time labels, play/pause,
// stop, mute, volume, snapshot and display-shape chooser, driving one
// TFFPlayer onto a TPlayerView. It follows the current item of the adapter.
// Its rules are the play model's (shared with the effects editor): the panel
// hands it every action and player event and shows its state.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "item/play_model.h"
#include "player/player.h"

class QComboBox;
class QLabel;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace zv {

// The control list's pictures: 0 stop, 1 pause, 2 play, 3 snapshot, 4 muted, 5 sound on.
QIcon PlayControlIcon(int index);

class IPreviewPlayer;
class TMediaInfo;
class TPfDataAdapter;
class TPlayerView;

class TPlayControlFrm : public QFrame {
    Q_OBJECT

  public:
    // Subscribes to the adapter's item-changed event and loads the player's
    // libraries from AppDir + LibDirName (a failure goes to the log).
    explicit TPlayControlFrm(TPfDataAdapter* adapter, QWidget* parent = nullptr);
    ~TPlayControlFrm() override;

    // False: stop and let go of the player (it stays owned by the frame);
    // true: a new player.
    void SetPlayerActive(bool active);
    TFFPlayer* FFPlayer() const { return player_; }
    TMediaInfo* Item() const { return item_; }
    int64_t Duration() const { return model_.Duration(); }
    bool PositionGuard() const { return model_.Bar().MovedByProgram(); }
    const TPlayModel& Model() const { return model_; }

    // The handlers, callable by the tests as the controls call them.
    void ItemChanged(TMediaInfo* item);
    void sbtbtnCanPlayClick();
    void btnPlayPauseClick();
    void btnStopClick();
    void btnSilentClick();
    void strckbrVolumnChange(int position);
    void strckbrProcessChange(int position);
    void strckbrProcessMouseDown();
    void cbbScreenChange(int index);
    // The saved path; "" when there is no picture. Throws std::runtime_error
    // when the picture cannot be saved.
    std::string btnSnapClick();

    // Image index of a button of the 16-pixel control list.
    static int ImageIndex(const QToolButton* button);

    // The controls.
    QLabel* lblPreview = nullptr;
    QComboBox* cbbScreen = nullptr;
    TPlayerView* spnlPlay = nullptr;
    QToolButton* sbtbtnCanPlay = nullptr;
    QSlider* strckbrProcess = nullptr;
    QLabel *lblTime = nullptr, *lblSp1 = nullptr, *lblDuration = nullptr;
    QToolButton *btnPlayPause = nullptr, *btnStop = nullptr, *btnSilent = nullptr;
    QSlider* strckbrVolumn = nullptr;
    QToolButton* btnSnap = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The constructor's parts: the view with its title row, the position,
    // time and button rows, and the controls' signals.
    void BuildScreen(QVBoxLayout* col);
    void BuildTransport(QVBoxLayout* col);
    void ConnectControls();
    void MakePlayer();
    void LoadLibs();
    // Shows the model's state.
    void Sync();
    void SetImage(QToolButton* button, int index);
    void FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                          int& screenHeight);
    void FFPlayerPosition(int64_t position);

    TPfDataAdapter* adapter_;
    std::vector<std::unique_ptr<TFFPlayer>> players_;  // every player made, owned here
    TFFPlayer* player_ = nullptr;                      // the one in use, or none
    std::unique_ptr<IPreviewPlayer> link_;             // the model's view of it
    TMediaInfo* item_ = nullptr;
    TPlayModel model_;
    bool syncing_ = false;  // the panel shows the model's state: no user events
};

}  // namespace zv
