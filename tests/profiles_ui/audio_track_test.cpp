// The full panel's audio track box: shown only for a source with more than
// one audio track, it writes the choice into the item (and the selected items
// with its profile), "全部音轨" where the container keeps every track, and
// the row's size estimate follows.
#include <QComboBox>
#include <QLabel>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "item/source_tracks.h"
#include "probe/probe.h"
#include "profiles/ui/all_params_frm.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include "ui_fixture.h"

namespace zv {
namespace {

using test::Entries;
using test::UserPicks;

// Sets up two items under one profile: items_[0] has three audio tracks, the second of them 48000
// Hz mono, and items_[1] has one. Tests switch between them with MakeCurrent.
class AudioTrackBox : public ::testing::Test {
  protected:
    void SetUp() override {
        test::App();
        SetMainThreadToCurrent();
        test::LoadLibraries();
        profile_ = test::MakeProfile();
        test::MediaSpec three = test::VideoAudio(2.0, "mpeg4", "mp2");
        three.audio.push_back(test::Audio("mp2", 48000, 1));
        three.audio.push_back(test::Audio("mp2"));
        Add(dir_.file("three.mkv"), three);
        Add(dir_.file("one.mkv"), test::VideoAudio(2.0, "mpeg4", "mp2"));
        TItemHost host;
        // The form knows an item only by its TMediaInfo, so the item is found by the address of
        // its Info. The items are held by unique_ptr, which keeps those addresses valid when the
        // vector grows.
        host.ItemOf = [this](TMediaInfo* info) -> TMediaItem* {
            for (auto& i : items_)
                if (&i->Info() == info) return i.get();
            return nullptr;
        };
        // Counts the reported row changes, so a test can tell that one pick caused one report.
        host.RowChanged = [this](TMediaItem*) { ++rows_; };
        frm_ = std::make_unique<TAllParamsFrm>(&catalog_.Adapter(), host);
    }
    void Add(const std::string& path, const test::MediaSpec& spec) {
        test::MakeMedia(path, spec);
        probes_.push_back(std::make_unique<TFFDecoder>());
        ASSERT_TRUE(probes_.back()->OpenMedia(path)) << probes_.back()->LastErrMsg();
        items_.push_back(std::make_unique<TMediaItem>());
        items_.back()->FillFromProbe(probes_.back().get(), nullptr, TThumbnail::None);
        items_.back()->ApplyProfile(profile_.get());
    }
    void MakeCurrent(int i) { catalog_.Adapter().SetCurrentItem(&items_[i]->Info()); }
    TParamAudioFrm& A() { return *frm_->Audio(); }

    // Members are destroyed in reverse order: the form goes before the items and the catalog whose
    // adapter it was given, and the items go before their probes and the profile.
    test::TempDir dir_;
    test::ChooserCatalog catalog_;
    std::unique_ptr<TProfile> profile_;
    std::vector<std::unique_ptr<TFFDecoder>> probes_;
    std::vector<std::unique_ptr<TMediaItem>> items_;
    std::unique_ptr<TAllParamsFrm> frm_;
    int rows_ = 0;
};

TEST_F(AudioTrackBox, ShownOnlyForASourceWithSeveralTracks) {
    MakeCurrent(1);
    EXPECT_TRUE(A().cbbATrack->isHidden());
    EXPECT_TRUE(A().lblATrack->isHidden());
    MakeCurrent(0);
    EXPECT_FALSE(A().cbbATrack->isHidden());
    EXPECT_EQ(A().lblATrack->text(), QString("音轨:"));
    EXPECT_TRUE(A().cbbATrack->isEnabled());
    // The main track first (as before), then the source's three.
    const QStringList entries = Entries(A().cbbATrack);
    // One entry for the main track plus three tracks makes four, so the index of an entry equals
    // its track number and 0 stands for the main track.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0], QString("主音轨 (默认)"));
    EXPECT_TRUE(entries[2].startsWith("2:"));
    EXPECT_TRUE(entries[2].contains("48000 Hz, 1 声道")) << entries[2].toStdString();
    EXPECT_EQ(A().cbbATrack->currentIndex(), 0);
    // The track box takes one more row: six rows with it, five when it is hidden.
    EXPECT_EQ(A().height(), 6 * TParamStripedFrm::kRowHeight);
    MakeCurrent(1);
    EXPECT_EQ(A().height(), 5 * TParamStripedFrm::kRowHeight);
}

TEST_F(AudioTrackBox, TheChoiceGoesIntoTheItemAndItsDetail) {
    MakeCurrent(0);
    UserPicks(A().cbbATrack, A().cbbATrack->itemText(2));
    EXPECT_EQ(items_[0]->Info().AudioTrack.Track, 2);
    EXPECT_FALSE(items_[0]->Info().AudioTrack.KeepAll);
    EXPECT_EQ(items_[0]->OutputOptions().AudioTrack, 2);
    EXPECT_EQ(rows_, 1);
    EXPECT_NE(ItemDetailText(*items_[0]).find("音轨: 2:"), std::string::npos);
    // Shown again when the item is current again.
    MakeCurrent(1);
    // Going to the other item and back makes the box read the choice from the item instead of
    // keeping what was picked.
    MakeCurrent(0);
    EXPECT_EQ(A().cbbATrack->currentIndex(), 2);
    UserPicks(A().cbbATrack, A().cbbATrack->itemText(0));
    EXPECT_EQ(items_[0]->Info().AudioTrack.Track, 0);
    // With the main track chosen, the detail is the plain InfoText again, with no track line
    // added.
    EXPECT_EQ(ItemDetailText(*items_[0]), items_[0]->Info().InfoText);
}

TEST_F(AudioTrackBox, EveryTrackWhereTheContainerKeepsThemAndTheSizeFollows) {
    MakeCurrent(0);
    // The profile's mp4 keeps one audio track.
    EXPECT_EQ(A().cbbATrack->findText("全部音轨"), -1);
    ASSERT_TRUE(items_[0]->SetExt("mkv"));
    // The extension was changed behind the box, so the item is made current afresh before the
    // entries are checked for mkv.
    MakeCurrent(1);
    MakeCurrent(0);
    // Stops here if the entry is missing, since UserPicks would otherwise select and report index
    // -1.
    ASSERT_NE(A().cbbATrack->findText("全部音轨"), -1);
    items_[0]->Info().AudioBitrate = "800K";  // audio large enough to show in the estimate
    // The size is recomputed with 800K before it is remembered, so a later difference comes from
    // keeping all three tracks and not from the changed bitrate.
    items_[0]->RefreshSize();
    const std::string single = items_[0]->SizeText();
    UserPicks(A().cbbATrack, "全部音轨");
    EXPECT_TRUE(items_[0]->Info().AudioTrack.KeepAll);
    EXPECT_TRUE(items_[0]->OutputOptions().AllAudioTracks);
    EXPECT_NE(items_[0]->SizeText(), single);
    EXPECT_NE(ItemDetailText(*items_[0]).find("音轨: 全部保留"), std::string::npos);
}

}  // namespace
}  // namespace zv
