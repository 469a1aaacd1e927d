// Which of the main window's list actions are enabled, and which picture the
// pause button shows, as the list and its current item change. Qt-free: the
// window gathers the facts, hands each event here and shows the set it gets.
#pragma once

namespace zv {

// The pause action's pictures (their index in the toolbar's picture list).
enum TPausePicture : int {
    ppPause = 6,    // the batch runs: pressing pauses it
    ppResume = 10,  // the batch is paused: pressing resumes it
};

// What the rule reads of the list at the time of an event.
struct TListFacts {
    // The adapter's current item: there is one, it converts, it has a
    // profile; and it is one of the list's items, joined from several.
    bool HasCurrent = false;
    bool CurrentConverting = false;
    bool CurrentHasProfile = false;
    bool CurrentInList = false;
    bool CurrentJoined = false;
    // The list converts a batch.
    bool Converting = false;
    // The selection can be joined (TVideoList::CanJoinSelected).
    bool CanJoin = false;
};

// The enabled state of each action the rule decides; the others stay enabled.
struct TActionSet {
    bool RmvItem = false;
    bool ClearAll = false;
    bool SelectAll = true;
    bool ItemProperty = false;
    bool UnSelect = true;
    bool Convert = false;
    bool CvtPause = false;
    bool CvtStop = false;
    bool Clip = false;
    bool Effect = false;
    bool Chain = false;
    bool AddClone = false;
    TPausePicture PausePicture = ppPause;

    bool operator==(const TActionSet&) const = default;
};

// The set at start and after each event. An event changes only the actions it
// speaks of; the others keep what the last event gave them.
class TActionState {
  public:
    const TActionSet& Set() const { return set_; }
    bool Paused() const { return set_.PausePicture == ppResume; }

    // Another item became current (or none).
    void ItemChanged(const TListFacts& facts);
    // A profile was chosen; currentHasIt: the current item has that profile
    // now (the list applied it before, unless the item converts).
    void ProfileChosen(const TListFacts& facts, bool currentHasIt);
    // Rows were joined, or a row's further profiles changed.
    void RowsReshaped(const TListFacts& facts);
    // Files were handed to the list (whether or not any can be read).
    void FilesAdded();
    // Convert was pressed; started: the list started a batch.
    void BatchStarted(const TListFacts& facts, bool started);
    // The user confirmed Stop: nothing more to press until the batch is over.
    void StopAsked();
    // The batch's last task ended.
    void BatchEnded(const TListFacts& facts);
    // The pause button was pressed: true when the list now pauses, false when
    // it resumes.
    bool TogglePause();

  private:
    void JoinActions(const TListFacts& facts);

    TActionSet set_;
};

}  // namespace zv
