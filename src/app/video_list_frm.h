// The conversion list: a header and the item rows in a scroll area. The
// list's rules (order, removal, moves, selection, profiles, joins, the batch
// and who owns the items, the encoder and the logger) are its model's
// (item/video_list.h); the window shows them as rows and forwards the user's
// presses.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "item/app_settings.h"
#include "item/item_selection.h"
#include "item/video_list.h"

class QAction;
class QHeaderView;
class QLabel;
class QMenu;
class QScrollArea;
class QStandardItemModel;
class QVBoxLayout;

namespace zv {

class TFFEncoder;
class TMediaInfo;
class TMediaItem;
class TPfDataAdapter;
class TProfile;
class TVideoListLoader;
class TVidoeItemFrm;
class TConvertBatch;
struct TBatchEntry;
struct TLoadedFile;

// The message boxes of the list; tests answer them.
class IListDialogs {
  public:
    virtual ~IListDialogs() = default;
    // Yes/No confirmation; true for Yes.
    virtual bool Confirm(QWidget* parent, const QString& text) = 0;
    // A warning; it must not wait for the user inside an event handler.
    virtual void Warn(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// The main window's actions the list enables and disables; any may be null.
struct TVideoListActions {
    QAction* RmvItem = nullptr;
    QAction* ClearAll = nullptr;
    QAction* Convert = nullptr;
    QAction* CvtPause = nullptr;
    QAction* CvtStop = nullptr;
};

class TVideoListFrm : public QWidget {
    Q_OBJECT

  public:
    explicit TVideoListFrm(TPfDataAdapter* adapter, QWidget* parent = nullptr);
    ~TVideoListFrm() override;

    void SetActions(const TVideoListActions& actions) { actions_ = actions; }
    // Replaces the message boxes (null restores the default ones).
    void SetDialogs(std::shared_ptr<IListDialogs> dialogs);
    // Tells whether the profile chooser was opened from a row's picture (the
    // main window keeps that flag).
    void SetChooserFromRow(std::function<bool()> query) { chooserFromRow_ = std::move(query); }

    // Queues the files for reading; rows appear as each one is read.
    void AddFiles(const std::vector<std::string>& files);
    void AddFiles(const QStringList& files);
    // Files still being read.
    int PendingFiles() const;

    void RemoveItem(TVidoeItemFrm* row);
    void RemoveSelected();
    void ClearAll();
    void MoveUp(TVidoeItemFrm* row);
    void MoveDown(TVidoeItemFrm* row);
    // A press on the row of item name; answers whether it is now selected.
    bool Select(const std::string& name, bool ctrl, bool shift);
    void SelectAll();
    void UnselectAll();
    void UpdateEffectButton();
    void RefreshSizes();

    // Starts the selected items that have a profile, each in a task of its
    // own; false when nothing was started.
    bool Start();
    void Pause();
    void Resume();
    // Asks "stop all?" and stops on Yes; false on No.
    bool AskStop();
    void Stop();
    bool Converting() const { return model_->Converting(); }
    // Files converted at once from the next start; 0: as many as the machine
    // serves.
    void SetJobs(int jobs);
    // Whether one long file is split into chunks: as the machine serves,
    // always (as many as its processors take, at least two) or never.
    void SetChunkMode(TChunkMode mode);
    int Jobs() const;
    // The encoder's chunk choice (TFFEncoder::SetChunks).
    int Chunks() const;
    // The number 0 stands for on this machine now.
    int AutoJobs() const;
    // Items of the running or last batch that ended so (TItemEnd).
    int EndedCount(int end) const;

    // One item of the running batch, the others going on: pause or continue
    // (a waiting one is held), and stop after a Yes (a waiting one ends
    // stopped at once). False when the row's item is not running in it.
    bool PauseItem(TVidoeItemFrm* row);
    bool ResumeItem(TVidoeItemFrm* row);
    bool StopItem(TVidoeItemFrm* row);
    // The row's item runs (or waits) in the batch; and whether it is paused.
    bool ItemRunning(TVidoeItemFrm* row) const;
    bool ItemPaused(TVidoeItemFrm* row) const;
    // The folder of the row's output after its conversion finished; empty
    // before.
    QString OutputFolderOf(TVidoeItemFrm* row) const;
    // The row's context menu, its entries enabled for the row's state (the
    // caller shows and frees it). Right clicks show it at the pointer.
    QMenu* MakeRowMenu(TVidoeItemFrm* row);
    // Opens a folder in the file manager; false when nothing took it.
    // Replaced in tests.
    std::function<bool(const QString& folder)> OpenFolder;

    // Joining: two or more selected rows, none converting nor with further
    // profiles, become one row (the first in list order) that converts them
    // in list order with the current row's profile and settings. Returns the
    // joined row, or null when the selection cannot be joined.
    bool CanJoinSelected() const;
    TVidoeItemFrm* JoinSelected();
    // Further profiles of a row: added, changed and removed while the row
    // does not convert. AddExtraProfile gives null when the row's item cannot
    // take one (no profile given, joined, converting).
    TMediaItem* AddExtraProfile(TVidoeItemFrm* row, const TProfile* profile);
    bool ChangeExtraProfile(TVidoeItemFrm* row, TMediaItem* extra, const TProfile* profile);
    bool RemoveExtraProfile(TVidoeItemFrm* row, TMediaItem* extra);
    // The catalog as a menu whose choice becomes the further profile's (the
    // caller shows and frees it). A click on the profile of a further
    // profile's line shows it there.
    QMenu* MakeProfileMenu(TVidoeItemFrm* row, TMediaItem* extra);

    // Applies a chosen profile (the adapter's profile-chosen event).
    void OnProfileChosen(const TProfile* profile);

    // Rows top to bottom.
    int RowCount() const { return model_->Count(); }
    TVidoeItemFrm* Row(int index) const { return RowOf(&model_->At(index)); }
    TVidoeItemFrm* RowOf(const std::string& name) const;
    TVidoeItemFrm* RowOf(const TMediaInfo* item) const;
    // For the parameter panels: the list's item behind an entity (null when
    // none), and its row showing the item's new settings.
    TMediaItem* ItemOf(const TMediaInfo* info) const;
    void RowChanged(TMediaItem* item);
    // The other selected items with item's profile, none converting: the
    // panels' changes go to them too.
    std::vector<TMediaItem*> SameProfilePeers(const TMediaItem* item) const;
    const TItemSelection& Selection() const { return model_->Selection(); }
    TFFEncoder& Encoder() { return model_->Encoder(); }
    TVideoList& Model() { return *model_; }
    const TVideoList& Model() const { return *model_; }
    QHeaderView* shdrcntrlHeader() const { return shdrcntrlHeader_; }
    QScrollArea* scrlbxVLContent() const { return scrlbxVLContent_; }
    QLabel* imgGuideInfo() const { return imgGuideInfo_; }
    QLabel* imgIdxpic() const { return imgIdxpic_; }

    // Keeps the list in file (see list_store.h) from now on, written soon
    // after each change; an empty name stops keeping it. SaveKept writes it
    // at once.
    void SetKeepFile(const QString& file);
    const QString& KeepFile() const { return keepFile_; }
    bool SaveKept();
    // Adds the kept rows again (rows read back in their kept order); sources
    // that are gone are said in the log and left out. Returns how many are
    // being read.
    int RestoreKept(const QJsonArray& rows);
    // Kept rows still being read.
    int PendingRestores() const { return static_cast<int>(restoring_.size()); }

    // The header's file name column for a scroll area of that width.
    static int NameColumnWidth(int scrollWidth);

  signals:
    // The selection was cleared (the quick panel goes empty and disabled).
    void SelectionCleared();
    // A batch was started (the parameter panels are disabled, keeping their contents).
    void BatchStarted();
    void BatchEnded();
    // The running batch's progress, 0 to 1 (ended items count whole).
    void BatchProgress(double fraction);
    // A row asks for the detail window with the item's information text.
    void ItemPropertyRequested(const QString& infoText);
    // A row's profile picture asks for the chooser at that screen point.
    void ProfileChooserRequested(QPoint topLeft);
    // A row's effect button asks for the effects editor.
    void ClipRequested();
    // The row menu asks the preview to play the current item, and the
    // conversion of the selected (that one) item.
    void PlayRequested();
    void ConvertRequested();
    // Space in the list: the preview plays or pauses.
    void PlayPauseRequested();
    // Rows were joined, or a row's further profiles changed.
    void RowsReshaped();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateHeader(QVBoxLayout* layout);
    void CreateRowsArea(QVBoxLayout* layout);
    void CreateGuides();
    void CreateKeys();
    void WireBatch();
    TVidoeItemFrm* RowOf(const TMediaItem* item) const;
    // The current item's row, or null.
    TVidoeItemFrm* CurrentRow() const;
    // Frees the row, then its item; false when the model keeps it.
    bool DropRow(TVidoeItemFrm* row);
    void RestoreOrder();
    void LogLoadProgress(const TLoadedFile& file);
    void AddRow(std::shared_ptr<TLoadedFile> file);
    void ConnectRow(TVidoeItemFrm* row);
    void Restack();
    void ShowSelectionLooks();
    void ClearSelection();
    void SetCurrent(TMediaInfo* item);
    std::vector<int> ColumnWidths() const;
    void ApplyColumnWidths();
    void PlaceGuides();
    void AppendLog(const std::string& line);
    QString AppTitle() const;
    void Enable(QAction* action, bool on);

    void ShowBatchStates();
    void ItemProgress(TBatchEntry& entry);
    void ItemEnded(TBatchEntry& entry);
    void BatchOver();
    void ShowBatchProgress();
    // Something kept changed: written once the events of now are done.
    void KeptChanged();

    TPfDataAdapter* adapter_;
    TVideoListActions actions_;
    std::shared_ptr<IListDialogs> dialogs_;
    std::function<bool()> chooserFromRow_;

    QHeaderView* shdrcntrlHeader_;
    QStandardItemModel* headerModel_;
    QScrollArea* scrlbxVLContent_;
    QWidget* content_;
    QVBoxLayout* rowsLayout_;
    QLabel* imgGuideInfo_;
    QLabel* imgIdxpic_;
    bool hadItems_ = false;

    std::unique_ptr<TVideoList> model_;  // the items, the encoder, the logger and the batch
    std::unordered_map<const TMediaItem*, TVidoeItemFrm*> rows_;  // each item's row
    std::unique_ptr<TVideoListLoader> loader_;
    int loadedInBatch_ = 0, skippedInBatch_ = 0, loadBatch_ = 0;

    QString keepFile_;
    bool saveQueued_ = false;
    std::vector<std::pair<std::string, QJsonObject>> restoring_;  // path, kept row
    std::vector<std::string> restoreOrder_;
};

}  // namespace zv
