// The conversion list as a model: the items in list order with the probes
// that opened them, the user's selection, the rules of removal, moves,
// profile application, joining and further profiles, and the batch that
// converts the selected items through the list's encoder. Qt-free: the list
// window shows each item as a row, forwards the user's presses here and
// shows what changed.
//
// Threads: main thread only, like the batch.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "item/action_state.h"
#include "item/batch.h"
#include "item/item_selection.h"

namespace zv {

class TFFDecoder;
class TFFEncoder;
class TFFLogger;
class TMediaInfo;
class TMediaItem;
class TPfDataAdapter;
class TProfile;

// The settings a join takes from the current item: its profile and every
// value the parameter panels set.
void CopyJoinSettings(TMediaItem& from, TMediaItem& to);

class TVideoList {
  public:
    // Makes the list's logger (unless the program has one already: its lines
    // then come here too), its encoder with the libraries loaded from the
    // adapter's folder (a failure is logged) and its batch. adapter: the
    // operation log and the program's folders; may be null.
    explicit TVideoList(TPfDataAdapter* adapter);
    // Ends a running batch first (see EndBatch), then frees the items.
    ~TVideoList();
    TVideoList(const TVideoList&) = delete;
    TVideoList& operator=(const TVideoList&) = delete;

    // ---- items, in list order (top first) ----
    // Appends the item filled from probe; the list owns both (the item reads
    // the probe until it goes).
    TMediaItem& Add(std::unique_ptr<TFFDecoder> probe, std::unique_ptr<TMediaItem> item);
    int Count() const { return static_cast<int>(entries_.size()); }
    TMediaItem& At(int index) const { return *entries_.at(index).Item; }
    // -1 when the item is not in the list.
    int IndexOf(const TMediaItem* item) const;
    TMediaItem* Find(const std::string& name) const;
    TMediaItem* Find(const TMediaInfo* info) const;
    // Item names in list order.
    std::vector<std::string> Names() const;
    // Puts the items in this order (a permutation of the list's own).
    void Reorder(const std::vector<TMediaItem*>& order);

    // Nothing goes while a batch runs (it holds every item it started with,
    // waiting and ended ones too), nor an item that converts.
    bool CanRemove(const TMediaItem& item) const;
    // Frees the item (its batch entry and selection go with it); false when
    // it cannot go.
    bool Remove(TMediaItem& item);
    // Every item, when no batch runs; false otherwise.
    bool Clear();
    // Swaps the item with its neighbour; false at the end of the list.
    bool MoveUp(const TMediaItem& item);
    bool MoveDown(const TMediaItem& item);

    // ---- selection ----
    const TItemSelection& Selection() const { return selection_; }
    bool IsSelected(const TMediaItem& item) const;
    // A press on the item name's row (see TItemSelection::Press).
    TPressResult Press(const std::string& name, bool ctrl, bool shift);
    // Selects every item from the last to the first; the item to make
    // current (the topmost not selected before), or null.
    TMediaItem* SelectAll();
    void ClearSelection() { selection_.Clear(); }
    // False when the item was not selected.
    bool Deselect(const TMediaItem& item);
    // Selected items in selection order.
    std::vector<TMediaItem*> SelectedItems() const;

    // ---- profiles ----
    // The items a chosen profile goes to: the current item alone when the
    // chooser was opened from its row (unless it converts), else the
    // selected ones in selection order up to the first converting one.
    std::vector<TMediaItem*> ProfileTargets(bool fromRow, const TMediaInfo* current) const;
    // The items whose sizes a parameter change touches, by the same choice
    // (converting ones included).
    std::vector<TMediaItem*> SizeTargets(bool fromRow, const TMediaInfo* current) const;
    // The other selected items with item's profile, none converting: the
    // panels' changes go to them too.
    std::vector<TMediaItem*> SameProfilePeers(const TMediaItem* item) const;

    // ---- joining and further profiles ----
    // Two or more selected items, none converting nor with further
    // profiles, and no batch running.
    bool CanJoinSelected() const;
    // The selected items in list order, the first of them the one they join into.
    std::vector<TMediaItem*> JoinPicks() const;
    // Joins the picks into the first, taking current's settings when it is
    // another pick; the others stay in the list for the caller to remove.
    // Null (and LastError) when they cannot be joined.
    TMediaItem* JoinPicked(const std::vector<TMediaItem*>& picks, const TMediaInfo* current);
    // A further profile may be added to the item (it has a profile, and
    // neither it nor the list converts), or changed and removed.
    bool CanAddExtra(const TMediaItem& item) const;
    bool CanChangeExtras(const TMediaItem& item) const;
    // extra is one of the item's further profiles.
    static bool HasExtra(const TMediaItem& item, const TMediaItem* extra);

    // ---- the batch ----
    // Starts the selected items that have a profile, in selection order,
    // each in a task of its own. Started: the list converts until the
    // batch's final notification (BatchOver).
    TStartResult Start();
    // The batch's last task ended: the list is idle again and nothing is
    // selected.
    void BatchOver();
    bool Converting() const { return converting_; }
    // The item runs (or waits) in the batch, no stop asked for it.
    bool ItemRunning(const TMediaItem& item) const;
    // Items of the running or last batch that ended so.
    int EndedCount(TItemEnd end) const;
    // The running batch's progress, 0 to 1 (ended items count whole); -1
    // without items.
    double BatchFraction() const;
    // Stops a running batch and waits for it, then lets go of the batch and
    // the encoder; only the destructor's work follows.
    void EndBatch();

    // What the action rule reads of the list, with current the adapter's
    // current item.
    TListFacts Facts(const TMediaInfo* current) const;

    TConvertBatch& Batch() { return *batch_; }
    const TConvertBatch& Batch() const { return *batch_; }
    TFFEncoder& Encoder() { return *encoder_; }
    const TFFEncoder& Encoder() const { return *encoder_; }
    const std::string& LastError() const { return lastError_; }

  private:
    struct TEntry {
        std::unique_ptr<TFFDecoder> Probe;  // before Item: freed after it
        std::unique_ptr<TMediaItem> Item;
    };
    void Log(const std::string& line);
    std::vector<TEntry>::iterator EntryOf(const TMediaItem* item);

    TPfDataAdapter* adapter_;
    std::unique_ptr<TFFLogger> logger_;  // null when the program has its own
    std::vector<TEntry> entries_;        // list order; outlives the batch
    std::unique_ptr<TFFEncoder> encoder_;
    std::unique_ptr<TConvertBatch> batch_;  // uses encoder_ and the items
    TItemSelection selection_;
    bool converting_ = false;  // from a start until the batch is over
    std::string lastError_;
};

}  // namespace zv
