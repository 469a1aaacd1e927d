/*
 * Keeps the conversion list: each item sits with its probe in one entry, in display order, while
 * the selection holds item names and the batch refers to the items themselves. Operations on the
 * selection turn its names back into items through Find, and callers' info pointers are matched by
 * address. Start fills the batch from the selection and sets converting_, which blocks removal,
 * joining and changes to further profiles until BatchOver or EndBatch clears it. Whatever frees
 * items makes the batch let go of them first.
 */
#include "item/video_list.h"

#include <algorithm>
#include <stdexcept>

#include "encoder/encoder.h"
#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/data_adapter.h"
#include "runtime/logger.h"

namespace zv {

// The profile is applied before the single values are copied, so that the copies have the last
// word over anything the profile sets. Without a profile in from, to stays untouched.
void CopyJoinSettings(TMediaItem& from, TMediaItem& to) {
    const TMediaInfo& f = from.Info();
    if (!f.Profile) return;
    to.ApplyProfile(f.Profile);
    TMediaInfo& t = to.Info();
    t.Ext = f.Ext;
    t.VideoCodec = f.VideoCodec;
    t.FrameSize = f.FrameSize;
    t.VideoBitrate = f.VideoBitrate;
    t.Aspect = f.Aspect;
    t.FrameRate = f.FrameRate;
    t.Zoom = f.Zoom;
    t.PixFmt = f.PixFmt;
    t.CodecProfile = f.CodecProfile;
    t.CodecLevel = f.CodecLevel;
    t.AudioCodec = f.AudioCodec;
    t.AudioBitrate = f.AudioBitrate;
    t.SampleRate = f.SampleRate;
    t.Channels = f.Channels;
    t.Volume = f.Volume;
    t.VideoSettings = f.VideoSettings;
    t.AudioSettings = f.AudioSettings;
    t.Metadata = f.Metadata;
    // Comes last so that the size is worked out from the copied values.
    to.RefreshSize();
}

TVideoList::TVideoList(TPfDataAdapter* adapter) : adapter_(adapter) {
    try {
        logger_ = std::make_unique<TFFLogger>();
    } catch (const std::logic_error&) {
        // Another part of the program made the one logger first; its lines come here too.
    }
    // The program's own logger is borrowed when one exists; logger_ then stays null, which the
    // destructor uses to tell the two cases apart.
    TFFLogger* logger = logger_ ? logger_.get() : TFFLogger::Current();
    if (logger) {
        logger->TriggerEventInMainThread = true;
        // The handler captures this, so it must be taken off before the list goes, from a borrowed
        // logger too. A line "x" of level 3 from thread 12 is logged as "#12.3: x".
        logger->OnLog = [this](TObject*, uint32_t threadId, TLogLevel level,
                               const std::string& msg) {
            Log("#" + std::to_string(threadId) + "." + std::to_string(static_cast<int>(level)) +
                ": " + msg);
        };
    }
    encoder_ = std::make_unique<TFFEncoder>();
    // The batch takes the encoder's events: progress on the main thread,
    // terminate notifications posted to it, watermarks drawn on the workers.
    batch_ = std::make_unique<TConvertBatch>(*encoder_, adapter_);
    // Without an adapter there is no folder to load from, so loading is not tried. A failed load
    // is only logged; the list is still built and can hold items.
    if (adapter_ && !encoder_->AVLibLoaded() &&
        !encoder_->LoadAVLib(adapter_->AppDir() + adapter_->LibDirName()))
        Log(encoder_->LastErrMsg());
}

TVideoList::~TVideoList() {
    EndBatch();
    // The items go with their probes, each item before the probe it reads.
    entries_.clear();
    // A borrowed logger outlives the list and would otherwise call into a freed object.
    if (logger_) {
        logger_->OnLog = nullptr;
    } else if (TFFLogger* logger = TFFLogger::Current()) {
        logger->OnLog = nullptr;
    }
}

// May be called ahead of the destructor, which calls it again: the second call finds both pointers
// null. In between, nothing that uses batch_ or encoder_ may be called, since those methods don't
// test for null.
void TVideoList::EndBatch() {
    if (batch_) {
        // The listeners are cut off first, so that stopping the batch cannot call back into an
        // owner that is itself closing.
        batch_->OnItemProgress = nullptr;
        batch_->OnItemEnded = nullptr;
        batch_->OnBatchOver = nullptr;
        batch_.reset();  // stops a running batch while the items are still there
    }
    // Only after the batch, which works through a reference to this encoder.
    encoder_.reset();
    converting_ = false;
}

void TVideoList::Log(const std::string& line) {
    if (adapter_) adapter_->AppendLog(line);
}

// ---- items ----

TMediaItem& TVideoList::Add(std::unique_ptr<TFFDecoder> probe, std::unique_ptr<TMediaItem> item) {
    if (!item) item = std::make_unique<TMediaItem>(adapter_);
    entries_.push_back(TEntry{std::move(probe), std::move(item)});
    // The reference stays valid when entries_ grows or is reordered, because the item lives on the
    // heap and only its pointer moves.
    return *entries_.back().Item;
}

std::vector<TVideoList::TEntry>::iterator TVideoList::EntryOf(const TMediaItem* item) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [item](const TEntry& e) { return e.Item.get() == item; });
}

int TVideoList::IndexOf(const TMediaItem* item) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Item.get() == item) return static_cast<int>(i);
    return -1;
}

// The selection knows items by name alone, so names need to be unique in the list; of two equal
// ones the upper is found.
TMediaItem* TVideoList::Find(const std::string& name) const {
    for (const TEntry& e : entries_)
        if (e.Item->Info().ItemName == name) return e.Item.get();
    return nullptr;
}

// Compares addresses, not contents: a copy of an item's info finds nothing.
TMediaItem* TVideoList::Find(const TMediaInfo* info) const {
    if (!info) return nullptr;
    for (const TEntry& e : entries_)
        if (&e.Item->Info() == info) return e.Item.get();
    return nullptr;
}

std::vector<std::string> TVideoList::Names() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const TEntry& e : entries_) names.push_back(e.Item->Info().ItemName);
    return names;
}

void TVideoList::Reorder(const std::vector<TMediaItem*>& order) {
    // Anything but a permutation of the list's own items leaves it as it is.
    if (order.size() != entries_.size()) return;
    // The old index for each new place: for a list A, B, C and the order C, A, B it becomes 2, 0,
    // 1.
    std::vector<size_t> from;
    from.reserve(order.size());
    for (TMediaItem* item : order) {
        const int i = IndexOf(item);
        // A foreign or null item gives -1, and a repeated one is already in from. With the sizes
        // equal, passing both tests for each item proves a permutation.
        if (i < 0 || std::find(from.begin(), from.end(), static_cast<size_t>(i)) != from.end())
            return;
        from.push_back(static_cast<size_t>(i));
    }
    std::vector<TEntry> sorted;
    sorted.reserve(entries_.size());
    // Entries are moved only after the whole order has been checked; returning halfway would leave
    // entries with null items behind.
    for (size_t i : from) sorted.push_back(std::move(entries_[i]));
    entries_ = std::move(sorted);
}

bool TVideoList::CanRemove(const TMediaItem& item) const {
    return !converting_ && !item.Converting() && IndexOf(&item) >= 0;
}

bool TVideoList::Remove(TMediaItem& item) {
    if (!CanRemove(item)) return false;
    // The batch and the selection let go while the item still exists. The erase below frees it, so
    // the caller's reference is dead once this returns true.
    batch_->Forget(item);
    selection_.Remove(item.Info().ItemName);
    entries_.erase(EntryOf(&item));
    return true;
}

bool TVideoList::Clear() {
    if (converting_) return false;  // the batch still converts some of them
    // The last batch's entries still refer to the items, so they go before the items are freed.
    batch_->Clear();
    selection_.Clear();
    entries_.clear();
    return true;
}

bool TVideoList::MoveUp(const TMediaItem& item) {
    auto it = EntryOf(&item);
    if (it == entries_.end() || it == entries_.begin()) return false;
    // Swaps pointers only, so the item's address stays the same and a move is possible even while
    // the batch runs.
    std::iter_swap(it, it - 1);
    return true;
}

bool TVideoList::MoveDown(const TMediaItem& item) {
    auto it = EntryOf(&item);
    if (it == entries_.end() || it + 1 == entries_.end()) return false;
    std::iter_swap(it, it + 1);
    return true;
}

// ---- selection ----

bool TVideoList::IsSelected(const TMediaItem& item) const {
    return selection_.Contains(item.Info().ItemName);
}

TPressResult TVideoList::Press(const std::string& name, bool ctrl, bool shift) {
    // A name that is not in the list leaves the selection as it was.
    if (!Find(name)) return TPressResult{};
    return selection_.Press(Names(), name, ctrl, shift);
}

TMediaItem* TVideoList::SelectAll() {
    std::string current;
    selection_.SelectAll(Names(), current);
    // current stays empty when the selection names no item to make current.
    return current.empty() ? nullptr : Find(current);
}

bool TVideoList::Deselect(const TMediaItem& item) {
    return selection_.Remove(item.Info().ItemName);
}

std::vector<TMediaItem*> TVideoList::SelectedItems() const {
    std::vector<TMediaItem*> items;
    for (const std::string& name : selection_.Names())
        if (TMediaItem* item = Find(name)) items.push_back(item);
    return items;
}

// ---- profiles ----

std::vector<TMediaItem*> TVideoList::ProfileTargets(bool fromRow, const TMediaInfo* current) const {
    std::vector<TMediaItem*> targets;
    if (fromRow) {
        TMediaItem* item = Find(current);
        if (item && !item->Converting()) targets.push_back(item);
        return targets;
    }
    for (TMediaItem* item : SelectedItems()) {
        // Stops here instead of skipping: with A, B, C selected in that order and B converting,
        // only A is a target.
        if (item->Converting()) break;
        targets.push_back(item);
    }
    return targets;
}

std::vector<TMediaItem*> TVideoList::SizeTargets(bool fromRow, const TMediaInfo* current) const {
    if (!fromRow) return SelectedItems();
    TMediaItem* item = Find(current);
    return item ? std::vector<TMediaItem*>{item} : std::vector<TMediaItem*>{};
}

std::vector<TMediaItem*> TVideoList::SameProfilePeers(const TMediaItem* item) const {
    std::vector<TMediaItem*> peers;
    if (!item || !item->Info().Profile || item->Converting()) return peers;
    for (TMediaItem* other : SelectedItems()) {
        // Converting items are skipped here, and those after them still count, unlike in
        // ProfileTargets. The given item need not be selected itself.
        if (other == item || other->Converting()) continue;
        if (other->Info().Profile == item->Info().Profile) peers.push_back(other);
    }
    return peers;
}

// ---- joining and further profiles ----

std::vector<TMediaItem*> TVideoList::JoinPicks() const {
    std::vector<TMediaItem*> picks;
    // Walks the entries rather than the selection, so the result has list order: selecting C and
    // then A still makes A the item joined into.
    for (const TEntry& e : entries_)
        if (IsSelected(*e.Item)) picks.push_back(e.Item.get());
    return picks;
}

bool TVideoList::CanJoinSelected() const {
    if (converting_) return false;
    const std::vector<TMediaItem*> picks = JoinPicks();
    for (const TMediaItem* item : picks)
        if (item->Converting() || !item->ExtraProfiles().empty()) return false;
    return picks.size() >= 2;
}

TMediaItem* TVideoList::JoinPicked(const std::vector<TMediaItem*>& picks,
                                   const TMediaInfo* current) {
    if (picks.size() < 2) return nullptr;
    TMediaItem* base = picks.front();
    TMediaItem* from = Find(current);
    // A current item that is null, unlisted or not among the picks falls back to the base, whose
    // own settings then stay.
    if (std::find(picks.begin(), picks.end(), from) == picks.end()) from = base;
    const std::vector<const TMediaItem*> others(picks.begin() + 1, picks.end());
    if (!base->JoinWith(others)) {
        lastError_ = base->LastError();
        return nullptr;
    }
    // Done only after the join succeeded, so a refused join does not change the base's settings
    // here.
    if (from != base) CopyJoinSettings(*from, *base);
    return base;
}

bool TVideoList::CanAddExtra(const TMediaItem& item) const {
    return CanChangeExtras(item) && item.Info().Profile;
}

bool TVideoList::CanChangeExtras(const TMediaItem& item) const {
    return !converting_ && !item.Converting();
}

bool TVideoList::HasExtra(const TMediaItem& item, const TMediaItem* extra) {
    const auto& extras = item.ExtraProfiles();
    // Only addresses are compared; extra is never dereferenced, so null simply gives false.
    return std::any_of(extras.begin(), extras.end(),
                       [extra](const auto& e) { return e.get() == extra; });
}

// ---- the batch ----

TStartResult TVideoList::Start() {
    if (batch_->Converting() || (encoder_->Working() && !encoder_->AllTerminated()))
        return TStartResult::EncoderBusy;
    // Drops the entries of the previous batch, which were kept until now for EndedCount and
    // BatchFraction.
    batch_->Clear();
    for (TMediaItem* item : SelectedItems())
        if (item->Info().Profile) batch_->Add(*item);
    const TStartResult r = batch_->Start();
    // Set only for a batch that really started; after a refusal no final notification would come
    // to clear it and the list would stay locked.
    if (r == TStartResult::Started) converting_ = true;
    return r;
}

// The constructor does not connect this to the batch's OnBatchOver, so whoever sets that event has
// to call it.
void TVideoList::BatchOver() {
    converting_ = false;
    selection_.Clear();
}

bool TVideoList::ItemRunning(const TMediaItem& item) const {
    if (!batch_->Converting() || batch_->Stopping()) return false;
    const TBatchEntry* e = batch_->EntryOf(item);
    return e && e->End == TItemEnd::Running && !e->StopAsked;
}

int TVideoList::EndedCount(TItemEnd end) const {
    int n = 0;
    for (const auto& e : batch_->Entries())
        if (e->End == end) ++n;
    return n;
}

double TVideoList::BatchFraction() const {
    const auto& entries = batch_->Entries();
    if (entries.empty()) return -1;
    double sum = 0;
    // An ended item counts as 100 however it ended. With one ended, one at 50 percent and two at
    // 0, the result is 150 / 400 = 0.375.
    for (const auto& e : entries) sum += e->End == TItemEnd::Running ? e->Percent : 100;
    return sum / (100.0 * static_cast<double>(entries.size()));
}

TListFacts TVideoList::Facts(const TMediaInfo* current) const {
    TListFacts f;
    const TMediaItem* item = Find(current);
    f.HasCurrent = current != nullptr;
    // Read from the info itself, so it also holds for a current item outside the list; only the
    // joined state needs the listed item.
    f.CurrentConverting = current && current->Converting;
    f.CurrentHasProfile = current && current->Profile;
    f.CurrentInList = item != nullptr;
    f.CurrentJoined = item && item->Joined();
    f.Converting = converting_;
    f.CanJoin = CanJoinSelected();
    return f;
}

}  // namespace zv
