// The conversion list's model: its order, removal and moves, the selection,
// where a chosen profile goes, joining, and a batch that holds its items.
#include "item/video_list.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/entities.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "support/profile_builder.h"
#include "support/waits.h"

namespace zv {
namespace {

// Drives a TVideoList through moves, removal, selection, profile targets, joining and a batch.
// Most tests use bare items with one-letter names, so an order of items can be compared as a short
// string such as "acbd". They set the Converting flag by hand to get the rules for a busy item
// without running anything. The last test converts real media and waits for the batch to report
// its end. List order and selection order are separate, and many checks turn on which of the two a
// call follows.
std::unique_ptr<TProfile> Profile(const std::string& name) {
    return test::TProfileBuilder(name, "mkv")
        .Video("V", "mpeg4", "160x120", "400K")
        .FrameRate("25")
        .Audio("A", "mp2", "128K", "44100", "2")
        .Build();
}

class VideoList : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        TFFLogger::Default().SetLogLevel(llQuiet);
    }
    // Items without a source, named one letter each, in this order.
    void AddItems(const std::string& names) {
        for (char c : names) {
            auto item = std::make_unique<TMediaItem>();
            item->Info().ItemName = std::string(1, c);
            list.Add(nullptr, std::move(item));
        }
    }
    TMediaItem& It(const std::string& name) {
        TMediaItem* item = list.Find(name);
        EXPECT_NE(item, nullptr) << name;
        return *item;
    }
    // Keeps the order of the vector, so one comparison checks both which items came back and in
    // what order; no items give an empty string.
    static std::string Joined(const std::vector<TMediaItem*>& items) {
        std::string out;
        for (const TMediaItem* i : items) out += i->Info().ItemName;
        return out;
    }
    // The order of the list's rows, whatever the selection's order is.
    std::string Order() const {
        std::string out;
        for (const std::string& n : list.Names()) out += n;
        return out;
    }
    void Press(const std::string& name, bool ctrl = false, bool shift = false) {
        list.Press(name, ctrl, shift);
    }

    TVideoList list{nullptr};
};

TEST_F(VideoList, MovesSwapNeighboursAndStopAtTheEnds) {
    AddItems("abcd");
    // The first item cannot go up nor the last one down. Then c going up turns abcd into acbd, and
    // a going down turns that into cabd.
    EXPECT_FALSE(list.MoveUp(It("a")));
    EXPECT_FALSE(list.MoveDown(It("d")));
    EXPECT_TRUE(list.MoveUp(It("c")));
    EXPECT_EQ(Order(), "acbd");
    EXPECT_TRUE(list.MoveDown(It("a")));
    EXPECT_EQ(Order(), "cabd");
    // Indexes count from 0: in c, a, b, d the item b is at 2.
    EXPECT_EQ(list.IndexOf(&It("b")), 2);
    EXPECT_EQ(&list.At(0), &It("c"));
    // Not a permutation of the list's items: nothing moves.
    list.Reorder({&It("a"), &It("a"), &It("b"), &It("d")});
    EXPECT_EQ(Order(), "cabd");
    list.Reorder({&It("d"), &It("c"), &It("b"), &It("a")});
    EXPECT_EQ(Order(), "dcba");
}

TEST_F(VideoList, RemovalTakesTheItemOutOfTheSelectionAndSparesConvertingOnes) {
    AddItems("abc");
    Press("a");
    Press("b", true);
    // Removing b must also drop it from the selection, which would otherwise still point at an
    // item that has left the list; a stays selected.
    EXPECT_TRUE(list.Remove(It("b")));
    EXPECT_EQ(Order(), "ac");
    EXPECT_EQ(list.Find("b"), nullptr);
    EXPECT_EQ(Joined(list.SelectedItems()), "a");
    // The flag alone holds the item in the list, with no batch running.
    It("c").Info().Converting = true;
    EXPECT_FALSE(list.CanRemove(It("c")));
    EXPECT_FALSE(list.Remove(It("c")));
    EXPECT_EQ(Order(), "ac");
    // An item that was never added cannot be removed either.
    TMediaItem stranger;
    EXPECT_FALSE(list.CanRemove(stranger));
    It("c").Info().Converting = false;
    EXPECT_TRUE(list.Clear());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.Selection().Empty());
}

TEST_F(VideoList, SelectionKeepsItsOwnOrderAndSelectAllGivesTheTopmostNewOne) {
    AddItems("abcd");
    Press("c");
    Press("a", true);
    // Selection order is the order of the presses, c before a, not the order of the rows.
    EXPECT_EQ(Joined(list.SelectedItems()), "ca");
    // Shift from the last selected (a) to d: a range in list order.
    Press("d", false, true);
    EXPECT_EQ(Joined(list.SelectedItems()), "abcd");
    // All four are selected already, so there is no new item to return.
    EXPECT_EQ(list.SelectAll(), nullptr);
    list.ClearSelection();
    Press("b");
    // With b selected, the new items are added from the bottom up, d, c, a, which gives "bdca".
    // The returned item is a, the topmost of the new ones.
    EXPECT_EQ(list.SelectAll(), &It("a"));
    EXPECT_EQ(Joined(list.SelectedItems()), "bdca");
    EXPECT_TRUE(list.Deselect(It("d")));
    // The second call finds d no longer selected and says so.
    EXPECT_FALSE(list.Deselect(It("d")));
    EXPECT_EQ(list.Press("gone", false, false).Current, ccKeep);
}

TEST_F(VideoList, AChosenProfileGoesToTheRowOrToTheSelectionUpToAConvertingItem) {
    AddItems("abcd");
    Press("d");
    Press("c", true);
    Press("b", true);
    It("c").Info().Converting = true;
    TMediaInfo* current = &It("b").Info();
    // Stops at c: b comes after it in selection order.
    EXPECT_EQ(Joined(list.ProfileTargets(false, current)), "d");
    // Sizes go past the converting item, so the whole selection comes back in the order of the
    // presses.
    EXPECT_EQ(Joined(list.SizeTargets(false, current)), "dcb");
    // With true as the first argument only the row of the given info counts, though three items
    // are selected.
    EXPECT_EQ(Joined(list.ProfileTargets(true, current)), "b");
    EXPECT_EQ(Joined(list.SizeTargets(true, current)), "b");
    // A converting row takes no profile, yet it is still a target for a size.
    EXPECT_EQ(Joined(list.ProfileTargets(true, &It("c").Info())), "");
    EXPECT_EQ(Joined(list.SizeTargets(true, &It("c").Info())), "c");
    // An info that belongs to no item of the list gives no targets, and neither does null.
    TMediaInfo stranger;
    EXPECT_EQ(Joined(list.ProfileTargets(true, &stranger)), "");
    EXPECT_EQ(Joined(list.ProfileTargets(true, nullptr)), "");
}

TEST_F(VideoList, PeersAreTheOtherSelectedItemsOfTheSameProfileNotConverting) {
    auto mkv = Profile("MKV");
    auto other = Profile("Other");
    AddItems("abcde");
    for (const char* n : {"a", "b", "c", "e"}) It(n).ApplyProfile(mkv.get());
    It("d").ApplyProfile(other.get());
    list.SelectAll();
    // Each item but b now fails one condition for being a peer of a: c is converting, d has
    // another profile, e is not selected.
    list.Deselect(It("e"));
    It("c").Info().Converting = true;
    EXPECT_EQ(Joined(list.SameProfilePeers(&It("a"))), "b");
    EXPECT_EQ(Joined(list.SameProfilePeers(&It("d"))), "");
    // Asked for the converting item itself, the answer is empty even though a and b share its
    // profile and are selected.
    EXPECT_EQ(Joined(list.SameProfilePeers(&It("c"))), "");
    EXPECT_EQ(Joined(list.SameProfilePeers(nullptr)), "");
}

TEST_F(VideoList, JoiningTakesTwoOrMoreSelectedInListOrderWithoutFurtherProfiles) {
    auto mkv = Profile("MKV");
    AddItems("abc");
    Press("c");
    EXPECT_FALSE(list.CanJoinSelected());
    Press("a", true);
    EXPECT_TRUE(list.CanJoinSelected());
    // Picked as c then a, but joined in list order.
    EXPECT_EQ(Joined(list.JoinPicks()), "ac");
    It("a").ApplyProfile(mkv.get());
    // One further profile on a single pick is enough to bar joining.
    ASSERT_NE(It("a").AddExtraProfile(mkv.get()), nullptr);
    EXPECT_FALSE(list.CanJoinSelected());
    EXPECT_FALSE(list.CanAddExtra(It("b")));  // no profile of its own
    EXPECT_TRUE(list.CanAddExtra(It("a")));
    EXPECT_TRUE(TVideoList::HasExtra(It("a"), It("a").ExtraProfiles().front().get()));
    EXPECT_FALSE(TVideoList::HasExtra(It("a"), &It("b")));
    // Taken away again so that the converting flag on c is the one thing left to refuse the join
    // below.
    It("a").RemoveExtraProfile(It("a").ExtraProfiles().front().get());
    It("c").Info().Converting = true;
    EXPECT_FALSE(list.CanJoinSelected());
    EXPECT_FALSE(list.CanChangeExtras(It("c")));
}

bool WaitFor(const std::function<bool()>& pred) { return test::PumpUntil(pred); }

TEST_F(VideoList, ABatchConvertsTheSelectedWithAProfileAndHoldsEveryItemUntilItIsOver) {
    test::LoadLibraries();
    test::TempDir dir;
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    auto mkv = Profile("MKV");
    std::vector<std::unique_ptr<TFFDecoder>> probes;
    for (const char* name : {"a", "b", "c"}) {
        test::MediaSpec spec = test::VideoAudio(0.4, "mpeg4", "mp2");
        spec.video->width = 160;
        spec.video->height = 120;
        auto probe = std::make_unique<TFFDecoder>();
        ASSERT_TRUE(probe->OpenMedia(test::MakeMedia(dir.file(std::string(name) + ".mp4"), spec)));
        auto item = std::make_unique<TMediaItem>();
        item->Info().ItemName = name;
        item->OutputDir = out;
        item->FillFromProbe(probe.get());
        list.Add(std::move(probe), std::move(item));
    }
    // Only a is both selected and given a profile: b is selected without one, c has one but is not
    // selected. The batch therefore gets a single entry.
    It("a").ApplyProfile(mkv.get());
    It("c").ApplyProfile(mkv.get());
    Press("a");
    Press("b", true);
    bool over = false;
    // Set before the start so that the end cannot be missed. The list is told first and the flag
    // raised last, so the checks after the wait see the list with the batch already closed.
    list.Batch().OnBatchOver = [&] {
        list.BatchOver();
        over = true;
    };
    ASSERT_EQ(list.Start(), TStartResult::Started);
    EXPECT_TRUE(list.Converting());
    ASSERT_EQ(list.Batch().Entries().size(), 1u);
    EXPECT_EQ(list.Batch().Entries()[0]->Item, &It("a"));
    // Nothing goes, not even the item outside the batch, and nothing joins.
    EXPECT_FALSE(list.CanRemove(It("c")));
    EXPECT_FALSE(list.Clear());
    EXPECT_FALSE(list.CanJoinSelected());
    EXPECT_FALSE(list.CanAddExtra(It("c")));
    // The facts for c say converting although c is not in the batch: while one runs, they speak
    // for the whole list.
    EXPECT_TRUE(list.Facts(&It("c").Info()).Converting);
    // A second start during a batch is refused, not queued.
    EXPECT_EQ(list.Start(), TStartResult::EncoderBusy);
    ASSERT_TRUE(WaitFor([&] { return over; }));
    EXPECT_FALSE(list.Converting());
    // The end of the batch empties the selection, and a is the one item counted as finished.
    EXPECT_TRUE(list.Selection().Empty());
    EXPECT_EQ(list.EndedCount(TItemEnd::Finished), 1);
    EXPECT_DOUBLE_EQ(list.BatchFraction(), 1.0);
    // With the batch over, c, refused above, can be removed again.
    EXPECT_TRUE(list.Remove(It("c")));
    EXPECT_EQ(Order(), "ab");
}

}  // namespace
}  // namespace zv
