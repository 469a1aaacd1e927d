// The quick parameter panel: the current item's profile with its description,
// and four settings (frame size, display aspect, a coarse video and audio
// quality) written straight into the current item.
#pragma once

#include <QFrame>
#include <functional>
#include <string>

#include "profiles/comma_text.h"
#include "profiles/quality_rule.h"
#include "profiles/ui/item_host.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace zv {

class TMediaInfo;
class TPfDataAdapter;
class TProfile;

class TQuickParamsFrm : public QFrame {
    Q_OBJECT

  public:
    // Subscribes itself to the adapter (profile chosen in slot 2, item changed
    // in slot 3) and clears those slots again when destroyed.
    TQuickParamsFrm(TPfDataAdapter* adapter, TItemHost host, QWidget* parent = nullptr);
    ~TQuickParamsFrm() override;

    // The full parameter panel refills its video or audio section after a
    // change made here.
    void SetFullPanelRefresh(std::function<void()> video, std::function<void()> audio);

    // Without a profile: the "no profile" text, empty size and aspect boxes and
    // "普通" in both quality boxes. In every case the four boxes get enabled.
    void ResetControlsState(bool hasProfile, bool enabled);
    // Shows the adapter's current item; also called after the full panel's changes.
    void FillControlData();

    QLabel* spnlQPTitle() const { return spnlQPTitle_; }
    QLabel* lblProname() const { return lblProname_; }
    QPlainTextEdit* mmoProDescrip() const { return mmoProDescrip_; }
    QComboBox* cbbFrmSize() const { return cbbFrmSize_; }
    QComboBox* cbbScreen() const { return cbbScreen_; }
    QComboBox* cbbVQuality() const { return cbbVQuality_; }
    QComboBox* cbbAQuality() const { return cbbAQuality_; }

  private:
    void OnProfileChosen(const TProfile* profile);
    void OnItemChanged(TMediaInfo* item);
    void EnableBoxes(bool enabled);
    void FillQuality(QComboBox* box, const TOptList& list, const std::string& bitrate,
                     const std::string& own);
    TMediaItem* CurrentMediaItem() const;
    void RowChanged(TMediaItem* item);
    // Changes the current item and the selected ones with its profile;
    // false when the current item refused (see ApplyToPeers).
    bool Apply(TMediaItem* item, const std::function<bool(TMediaItem&)>& change,
               bool showRows = true);
    // The item refused a value of the catalog: say why, show its values again.
    void Refused(TMediaItem* item);

    void FrmSizeChanged(int index);
    void ScreenChanged(int index);
    void VQualityChanged(int index);
    void AQualityChanged(int index);

    TPfDataAdapter* adapter_;
    TItemHost host_;
    std::function<void()> refreshVideo_;
    std::function<void()> refreshAudio_;

    QLabel* spnlQPTitle_;
    QLabel* lblProname_;
    QPlainTextEdit* mmoProDescrip_;
    QLabel* lblFrmSize_;
    QComboBox* cbbFrmSize_;
    QLabel* lblScreen_;
    QComboBox* cbbScreen_;
    QLabel* lblVQuality_;
    QComboBox* cbbVQuality_;
    QLabel* lblAQuality_;
    QComboBox* cbbAQuality_;
};

}  // namespace zv
