/*
 * Each event handler overwrites just the switches its event affects in one shared set, so an
 * untouched switch keeps its earlier value and the result depends on the order of events. The two
 * join switches are recomputed from the facts by one common helper.
 */
#include "item/action_state.h"

namespace zv {

void TActionState::JoinActions(const TListFacts& f) {
    set_.Chain = f.CanJoin;
    set_.AddClone = f.CurrentInList && f.CurrentHasProfile && !f.CurrentConverting &&
                    !f.CurrentJoined && !f.Converting;
}

void TActionState::ItemChanged(const TListFacts& f) {
    JoinActions(f);
    const bool usable = f.HasCurrent && !f.CurrentConverting;
    set_.Clip = set_.Effect = set_.ItemProperty = set_.UnSelect = usable;
    // The running batch holds its items: none is removed until it is over.
    set_.RmvItem = usable && !f.Converting;
    set_.Convert = usable && f.CurrentHasProfile && !f.Converting;
}

void TActionState::ProfileChosen(const TListFacts& f, bool currentHasIt) {
    JoinActions(f);
    // The join switches are already refreshed here; during a batch Convert keeps its value.
    if (!f.HasCurrent || f.Converting) return;
    set_.Convert = currentHasIt;
}

void TActionState::RowsReshaped(const TListFacts& f) { JoinActions(f); }

void TActionState::FilesAdded() { set_.ClearAll = set_.SelectAll = true; }

void TActionState::BatchStarted(const TListFacts& f, bool started) {
    if (started) {
        set_.Convert = false;
        set_.CvtPause = set_.CvtStop = true;
        set_.RmvItem = set_.ClearAll = false;
        // The facts must be gathered after the start, since AddClone goes off only if Converting
        // is already set.
        JoinActions(f);
        return;
    }
    // Nothing could be added: back to what the current item allows.
    set_.CvtPause = set_.CvtStop = false;
    set_.Convert = f.HasCurrent && f.CurrentHasProfile && !f.CurrentConverting;
}

void TActionState::StopAsked() { set_.Convert = set_.CvtPause = set_.CvtStop = false; }

void TActionState::BatchEnded(const TListFacts& f) {
    // RmvItem is not restored here; the next ItemChanged sets it.
    set_.Convert = set_.CvtPause = set_.CvtStop = false;
    set_.ClearAll = true;
    JoinActions(f);
    set_.PausePicture = ppPause;
}

bool TActionState::TogglePause() {
    set_.PausePicture = Paused() ? ppPause : ppResume;
    // Reads the picture just stored: from ppPause it becomes ppResume, giving true.
    return Paused();
}

}  // namespace zv
