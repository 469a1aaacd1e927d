// The full parameter panel: collapsible sections for the general, video,
// audio and tag-data settings of the adapter's current item, each box written
// straight into the item through its named operations.
#pragma once

#include <QFrame>
#include <QString>
#include <array>
#include <functional>
#include <string>

#include "profiles/ui/item_host.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QTimeEdit;
class QToolButton;
class QVBoxLayout;

namespace zv {

class TMediaInfo;
class TPfDataAdapter;
class TProfile;

// General settings: output extension, clip start and the duration.
class TParamCommenFrm : public QFrame {
    Q_OBJECT

  public:
    explicit TParamCommenFrm(QWidget* parent = nullptr);
    QLabel* lblExtName;
    QComboBox* cbbExtName;
    QLabel* lblStartTime;
    QTimeEdit* sTimePickerStart;
    QLabel* lblEndTime;
    QTimeEdit* sTimePickerEnd;
};

// The video and audio sections paint label and box rows as stripes.
class TParamStripedFrm : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 28;
    static constexpr int kLabelColumn = 78;  // x of the line between labels and boxes
    explicit TParamStripedFrm(QWidget* parent = nullptr) : QFrame(parent) {}

  protected:
    void paintEvent(QPaintEvent* event) override;
    // A label and its drop-down list on the next row.
    QComboBox* AddRow(const char* caption, const char* boxName, QLabel*& label);

  private:
    int rows_ = 0;
};

class TParamVideoFrm : public TParamStripedFrm {
    Q_OBJECT

  public:
    explicit TParamVideoFrm(QWidget* parent = nullptr);
    QLabel* lblVEncdc;
    QComboBox* cbbVCdec;
    QLabel* lblFrmSize;
    QComboBox* cbbFrmSize;
    QLabel* lblVbitrate;
    QComboBox* cbbBitrate;
    QLabel* lblFRate;
    QComboBox* cbbFRate;
    QLabel* lblZoom;
    QComboBox* cbbZoom;
    QLabel* lblScreen;
    QComboBox* cbbScreen;
};

class TParamAudioFrm : public TParamStripedFrm {
    Q_OBJECT

  public:
    explicit TParamAudioFrm(QWidget* parent = nullptr);
    QLabel* lblACdec;
    QComboBox* cbbACdc;
    QLabel* lblSRate;
    QComboBox* cbbSRate;
    QLabel* lblABitrate;
    QComboBox* cbbABitrate;
    QLabel* lblAChanel;
    QComboBox* cbbAChanel;
    QLabel* lblVolumn;
    QComboBox* cbbVolumn;
    // The source's audio track: shown only for a source with more than one.
    QLabel* lblATrack;
    QComboBox* cbbATrack;
    void ShowTrackRow(bool shown);
};

// Tag data: its presence says the profile's container carries tags.
class TParamMetadataFrm : public QFrame {
    Q_OBJECT

  public:
    explicit TParamMetadataFrm(QWidget* parent = nullptr) : QFrame(parent) {}
};

class TAllParamsFrm : public QFrame {
    Q_OBJECT

  public:
    enum TSection : int { psGeneral = 0, psVideo = 1, psAudio = 2, psMetadata = 3 };
    static constexpr int kSectionCount = 4;
    static constexpr int kTitleHeight = 26;

    // Subscribes itself to the adapter in slot 5 for both events (cleared
    // again when destroyed) and opens every visible section.
    TAllParamsFrm(TPfDataAdapter* adapter, TItemHost host, QWidget* parent = nullptr);
    ~TAllParamsFrm() override;

    // The quick panel shows the item again after a change made here.
    void SetQuickRefresh(std::function<void()> refresh) { quickRefresh_ = std::move(refresh); }

    void FillSections();
    void EnableSections(bool clear, bool enabled);
    void UpdateMetadataSection();
    // Called by the quick panel after its changes.
    void RefreshVideo();
    void RefreshAudio();

    // A section's title bar opens and closes it; its frame is made on first open.
    void OpenSection(int section, bool open);
    bool SectionOpen(int section) const;
    bool SectionVisible(int section) const;
    QToolButton* SectionTitle(int section) const { return sections_[section].Title; }

    QLabel* panelAPHeader() const { return panelAPHeader_; }
    QWidget* panelAPFooter() const { return panelAPFooter_; }
    QScrollArea* scrlbxAPContent() const { return scrlbxAPContent_; }
    QWidget* sfrmbrParams() const { return sfrmbrParams_; }
    // Null until the section is first opened.
    TParamCommenFrm* General() const { return general_; }
    TParamVideoFrm* Video() const { return video_; }
    TParamAudioFrm* Audio() const { return audio_; }
    TParamMetadataFrm* Metadata() const { return metadata_; }

  protected:
    // The warning of a refused start time; tests answer it.
    virtual void Warn(const QString& text);

  public:
    // The clip start box was changed: kept when before the end, else reset.
    void StartTimeChanged();

  private:
    struct TSectionSlot {
        QToolButton* Title = nullptr;
        QFrame* Frame = nullptr;
    };

    void OnProfileChosen(const TProfile* profile);
    void OnItemChanged(TMediaInfo* item);
    QFrame* MakeSection(int section);
    void ConnectGeneral();
    void ConnectVideo();
    void ConnectAudio();

    void FillGeneral();
    void FillVideo();
    void FillVideoSubItems();
    void FillAudio();
    void FillAudioSubItemData();
    void FillAudioTrack();
    void EnableGeneral(bool clear, bool enabled);
    void EnableVideo(bool clear, bool enabled);
    void EnableAudio(bool clear, bool enabled);

    // What a user's choice in a box does: the value the chosen entry stands
    // for (false: nothing to change), how an item takes it (false: refused),
    // and who shows it after.
    struct TBoxEdit {
        QComboBox* Box;
        std::function<bool(const TMediaItem& item, int index, std::string& value)> ValueOf;
        std::function<bool(TMediaItem& item, const std::string& value)> Set;
        bool ShowRows;  // the peers' rows
        bool Quick;     // the quick panel
        bool Row;       // the current item's row
    };
    void ConnectEdit(const TBoxEdit& edit);
    // The video or audio setting box: the item takes the named setting and the
    // section's sub-boxes show its lists.
    void ConnectSettingChoice(QComboBox* box, bool (TMediaItem::*choose)(const std::string& name),
                              void (TAllParamsFrm::*refill)());

    TMediaItem* CurrentMediaItem() const;
    // Changes the current item and the selected ones with its profile;
    // false when the current item refused (see ApplyToPeers).
    bool Apply(TMediaItem* item, const std::function<bool(TMediaItem&)>& change,
               bool showRows = true);
    // After a change: the quick panel and/or the row show it.
    void Changed(TMediaItem* item, bool quick, bool row);
    void Refused(TMediaItem* item);

    TPfDataAdapter* adapter_;
    TItemHost host_;
    std::function<void()> quickRefresh_;

    QLabel* panelAPHeader_;
    QWidget* panelAPFooter_;
    QScrollArea* scrlbxAPContent_;
    QWidget* sfrmbrParams_;
    QVBoxLayout* barLayout_;
    std::array<TSectionSlot, kSectionCount> sections_;
    TParamCommenFrm* general_ = nullptr;
    TParamVideoFrm* video_ = nullptr;
    TParamAudioFrm* audio_ = nullptr;
    TParamMetadataFrm* metadata_ = nullptr;
};

}  // namespace zv
