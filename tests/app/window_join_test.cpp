// 合并媒体 and 增加转换方案 in the window: selected rows become one joined
// row that converts like any other, and further profiles show as lines under
// their row with their own estimate and a remove button; both are written by
// one task and come back after a restart.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/extra_profile_line.h"
#include "app_fixture.h"
#include "probe/probe.h"
#include "profiles/pftools.h"

namespace zv::test {
namespace {

// Runs the main window on real media files to check the joining of rows and the adding of further
// output profiles. The fixture makes three unlike sources, adds them one by one, and keeps their
// paths and measured lengths as the values the tests compare with. Actions work on the selected or
// current row, so a test presses rows first, then chooses a profile, then triggers the action.
// Conversions run on while the event loop turns, so the tests wait for the end before they look at
// states or output files.
class WindowJoinTest : public AppTest {
  protected:
    // Three sources that differ in picture size, frame rate, sample rate and
    // channels; the last has no sound.
    void AddThree() {
        MediaSpec a = VideoAudio(1.0, "mpeg4", "mp2");
        MediaSpec b;
        b.seconds = 1.5;
        b.video = Video("mpeg4", 352, 288, 30);
        b.audio.push_back(Audio("mp2", 48000, 1));
        MediaSpec c;
        c.seconds = 0.5;
        c.video = Video("mpeg4", 240, 180, 15);
        paths = {MakeMedia(dir.file("one.avi"), a), MakeMedia(dir.file("two.mkv"), b),
                 MakeMedia(dir.file("three.avi"), c)};
        // One at a time: rows of one addition come in the order they are read.
        for (int i = 0; i < 3; ++i) AddAndWait({Q(paths[static_cast<size_t>(i)])}, i + 1);
        // The lengths are taken from the rows, not from the seconds asked for above, because an
        // encoded file can come out slightly longer or shorter. Sums built from them can therefore
        // be compared exactly.
        for (int i = 0; i < 3; ++i)
            durations.push_back(window->List()->Row(i)->Item().SourceDuration());
    }
    static QString Q(const std::string& s) { return QString::fromStdString(s); }
    // Gives the profile to the item that is current, so press the wanted row first. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    void Choose(const char* prefix) {
        const TProfile* p = ShippedProfile(window->Adapter(), prefix);
        ASSERT_NE(p, nullptr) << prefix;
        window->SetChooserFromRow(false);
        window->Adapter().ChooseProfile(p);
    }
    // A click on a row as the user makes it (ctrl adds to the selection).
    void Press(int row, bool ctrl) {
        window->List()->Select(window->List()->Row(row)->ItemName(), ctrl, false);
    }
    // Opens the written file afresh and gives its length in microseconds, so 2 s is 2000000. A
    // file that cannot be opened gives -1, which falls outside the tolerance of the checks that
    // use it.
    static int64_t Length(const std::string& file) {
        TFFDecoder probe;
        if (!probe.OpenMedia(file)) return -1;
        return probe.ReadStreamInfo().Duration;
    }
    // Filled by AddThree, with index i standing for the i-th source added. A join changes the row
    // numbers but not these, so later they no longer match the list row by row.
    std::vector<std::string> paths;
    std::vector<int64_t> durations;
};

// The rows are pressed in the order 0, 2, 1, so parts taken in click order would come out as one,
// three, two and fail the path check.
TEST_F(WindowJoinTest, JoiningNeedsTwoSelectedRowsAndMakesOneRowOfThemInListOrder) {
    AddThree();
    EXPECT_FALSE(window->actChain->isEnabled());
    Press(0, false);
    EXPECT_FALSE(window->actChain->isEnabled());  // one row
    Press(2, true);
    EXPECT_TRUE(window->actChain->isEnabled());
    Press(1, true);
    EXPECT_TRUE(window->actChain->isEnabled());
    EXPECT_EQ(window->actChain->toolTip(), QStringLiteral("链接所选文件"));

    window->actChain->trigger();
    ASSERT_EQ(window->List()->RowCount(), 1);
    TVidoeItemFrm* row = window->List()->Row(0);
    const TMediaItem& item = row->Item();
    ASSERT_TRUE(item.Joined());
    // In the list's order, not the order of the clicks.
    ASSERT_EQ(item.JoinParts().size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(item.JoinParts()[i].Path, paths[i]) << i;
    // Its name, the sum of the lengths, and its estimate.
    EXPECT_TRUE(row->lblSourceName()->property("fullText").toString().startsWith("one.avi"));
    // None of the three file names has a digit in it, so a 3 in the text can only come from the
    // number of joined files.
    EXPECT_TRUE(row->lblSourceName()->property("fullText").toString().contains("3"));
    for (const char* name : {"one.avi", "two.mkv", "three.avi"})
        EXPECT_TRUE(row->lblSourceName()->toolTip().contains(name)) << name;
    const int64_t sum = durations[0] + durations[1] + durations[2];
    EXPECT_EQ(item.SourceDuration(), sum);
    // The label shows just the first eight characters of the formatted time, so the expected text
    // is cut the same way. The sources add up to about 3 s.
    EXPECT_EQ(row->lblLength()->text(), Q(TPFTools::TimeText(sum).substr(0, 8)));
    // Compares addresses: the current item must be the joined row's own info, not that of a row
    // that went away in the join.
    EXPECT_EQ(window->Adapter().CurrentItem(), &row->Info());
    EXPECT_TRUE(row->SelectedLook());
    // One row left: nothing more to join.
    EXPECT_FALSE(window->actChain->isEnabled());
    // A joined row takes no further profile (it writes one output).
    Choose("AVI");
    EXPECT_FALSE(window->actAddClone->isEnabled());
    // Without this check, two empty texts would pass the comparison that follows.
    EXPECT_NE(row->lblSize_C()->text(), QString());
    EXPECT_EQ(row->lblSize_C()->text(), Q(item.SizeText()));
}

// Rows 0 and 1 get different profiles, and only row 1 gets a changed volume and bitrate. Row 1 is
// pressed last, so it is current although row 0 comes first in the list, and a join that took its
// settings from the first row would show MKV here.
TEST_F(WindowJoinTest, TheJoinTakesTheCurrentRowsProfileAndSettings) {
    AddThree();
    Press(0, false);
    Choose("MKV 视频");
    Press(1, false);
    Choose("AVI");
    ASSERT_TRUE(window->List()->Row(1)->Item().SetVolume(150));
    ASSERT_TRUE(window->List()->Row(1)->Item().SetAudioBitrate("96K"));
    Press(0, false);
    Press(1, true);  // the current row
    window->actChain->trigger();
    ASSERT_EQ(window->List()->RowCount(), 2);
    // The joined row stands where its first part stood, so it is row 0, and the third source moves
    // up from row 2 to row 1.
    const TMediaInfo& info = window->List()->Row(0)->Info();
    ASSERT_NE(info.Profile, nullptr);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the name begins with AVI.
    EXPECT_EQ(info.Profile->FullName.rfind("AVI", 0), 0u) << info.Profile->FullName;
    EXPECT_EQ(info.Volume, 150);
    EXPECT_EQ(info.AudioBitrate, "96K");
    EXPECT_EQ(window->List()->Row(0)->Item().JoinParts().size(), 2u);
    EXPECT_EQ(window->List()->Row(1)->Info().SourcePath, paths[2]);
}

TEST_F(WindowJoinTest, AJoinedRowConvertsIntoOneOutputOfTheWholeLength) {
    AddThree();
    window->actSelectAll->trigger();
    ASSERT_TRUE(window->actChain->isEnabled());
    window->actChain->trigger();
    ASSERT_EQ(window->List()->RowCount(), 1);
    Choose("AVI");
    ASSERT_TRUE(window->actConvert->isEnabled());
    window->actConvert->trigger();
    ASSERT_TRUE(window->ListConverting());
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    EXPECT_EQ(window->List()->Row(0)->lblStatu()->text(), QStringLiteral("转换完成"))
        << window->List()->Row(0)->lblStatu()->toolTip().toStdString();
    const auto outs = Outputs();
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].filename().string().rfind("one_(new)_", 0), 0u) << outs[0];
    const int64_t sum = durations[0] + durations[1] + durations[2];
    // The tolerance is 0.3 s, less than the shortest part of about 0.5 s, so an output with any
    // one part left out would fail.
    EXPECT_NEAR(static_cast<double>(Length(outs[0].string())), static_cast<double>(sum), 0.3e6);
    // Pictures and sound, the part without sound given silence.
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(outs[0].string()));
    // One stream of each kind shows that the parts follow one another in the same streams and were
    // not laid side by side as streams of their own.
    EXPECT_EQ(probe.VideoStreamCount(), 1);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
}

TEST_F(WindowJoinTest, AJoinedRowPausesAndStopsLikeAnyOther) {
    // Long enough to be caught converting.
    MediaSpec longer = VideoAudio(20.0, "mpeg4", "mp2");
    // The larger picture makes for more work per frame, so about 40 s of joined video is still
    // converting when the pause comes.
    longer.video->width = 640;
    longer.video->height = 480;
    AddAndWait({Q(MakeMedia(dir.file("a.avi"), longer))}, 1);
    AddAndWait({Q(MakeMedia(dir.file("b.avi"), longer))}, 2);
    window->actSelectAll->trigger();
    window->actChain->trigger();
    ASSERT_EQ(window->List()->RowCount(), 1);
    Choose("AVI");
    window->actConvert->trigger();
    ASSERT_TRUE(window->ListConverting());
    TVidoeItemFrm* row = window->List()->Row(0);
    EXPECT_FALSE(window->actChain->isEnabled());
    EXPECT_FALSE(window->actAddClone->isEnabled());
    // One action both pauses and resumes, so the second trigger below must bring the converting
    // state back.
    window->actCvtPause->trigger();
    EXPECT_EQ(row->lblStatu()->text(), QStringLiteral("暂停中"));
    window->actCvtPause->trigger();
    EXPECT_EQ(row->lblStatu()->text(), QStringLiteral("转换中..."));
    // Set before the trigger, because the action's handler runs inside that call.
    window->answer = true;
    window->actCvtStop->trigger();
    // The stop need not be complete when the trigger returns, so the final state is read only once
    // the list has left converting.
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    EXPECT_EQ(row->lblStatu()->text(), QStringLiteral("已终止"));
}

// Follows one further profile from adding it, through choosing and clicking it, to removing it,
// and checks after the choice that the row's own profile and the current item stay as they were.
TEST_F(WindowJoinTest, AFurtherProfileShowsUnderItsRowWithItsEstimateAndGoesAgain) {
    const std::string src = MakeMedia(dir.file("clip.avi"), VideoAudio(2.0, "mpeg4", "mp2"));
    AddAndWait({Q(src)}, 1);
    TVidoeItemFrm* row = window->List()->Row(0);
    Press(0, false);
    EXPECT_FALSE(window->actAddClone->isEnabled());  // no profile yet
    Choose("MP4 视频 (H.264");
    ASSERT_TRUE(window->actAddClone->isEnabled());
    EXPECT_EQ(window->actAddClone->toolTip(), QStringLiteral("追加转换方案"));

    window->actAddClone->trigger();
    ASSERT_EQ(row->Item().ExtraProfiles().size(), 1u);
    ASSERT_EQ(row->ExtraLines().size(), 1u);
    // A row grows by one line height for each further profile, here one, and falls back to the
    // plain row height after the removal below.
    EXPECT_EQ(row->height(), TVidoeItemFrm::kRowHeight + TExtraProfileLine::kLineHeight);
    // The choice of the further profile is offered at once.
    auto* offered = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(offered, nullptr);
    // Closed so that it takes no later input, and so that the popup waited for further down is
    // surely a new one.
    offered->close();

    // The user picks MP3 from the line's menu.
    TMediaItem* extra = row->Item().ExtraProfiles()[0].get();
    QMenu* menu = window->List()->MakeProfileMenu(row, extra);
    QAction* mp3 = nullptr;
    // The catalog has two levels, with profiles inside submenus, so entries without a submenu are
    // passed over and the profile is found by its exact text.
    for (QAction* sub : menu->actions())
        if (sub->menu())
            for (QAction* a : sub->menu()->actions())
                if (a->text() == QStringLiteral("MP3 音频")) mp3 = a;
    ASSERT_NE(mp3, nullptr);
    mp3->trigger();
    // The menu is the caller's to delete. The action found above sits in one of its submenus, so
    // it is triggered first and not touched again.
    delete menu;
    TExtraProfileLine* line = row->ExtraLines()[0];
    EXPECT_EQ(line->lblProfileName()->text(), QStringLiteral("MP3 音频"));
    EXPECT_EQ(line->lblExt()->text(), QStringLiteral("mp3"));
    // Its own estimate: sound only, less than the video's.
    EXPECT_EQ(line->lblSize_C()->text(), Q(extra->SizeText()));
    EXPECT_FALSE(line->lblSize_C()->text().isEmpty());
    EXPECT_NE(line->lblSize_C()->text(), row->lblSize_C()->text());
    // A click on the line's profile offers the catalog there.
    window->show();
    QTest::mouseClick(line->lblProfileName(), Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    EXPECT_EQ(QApplication::activePopupWidget()->objectName(), QStringLiteral("pmExtraProfile"));
    QApplication::activePopupWidget()->close();
    // The item's own profile is untouched.
    EXPECT_EQ(row->Info().Profile->FullName.rfind("MP4", 0), 0u);
    EXPECT_EQ(window->Adapter().CurrentItem(), &row->Info());

    // A row with further profiles is not joined.
    const std::string other = MakeMedia(dir.file("other.avi"), VideoAudio(1.0, "mpeg4", "mp2"));
    AddAndWait({Q(other)}, 2);
    window->actSelectAll->trigger();
    EXPECT_FALSE(window->actChain->isEnabled());

    // The click runs its handler before returning, so from here neither the line nor the further
    // item may be used, only the row.
    line->btnRemove()->click();
    EXPECT_TRUE(row->Item().ExtraProfiles().empty());
    EXPECT_TRUE(row->ExtraLines().empty());
    EXPECT_EQ(row->height(), TVidoeItemFrm::kRowHeight);
    // The two rows are still selected, so taking away the further profile is enough to allow the
    // join again.
    EXPECT_TRUE(window->actChain->isEnabled());
}

// The further profile is added straight through the list, so no popup menu opens. Both outputs
// must carry the source's name and its length of about 2 s.
TEST_F(WindowJoinTest, ARowWithTwoProfilesWritesBothOutputs) {
    const std::string src = MakeMedia(dir.file("clip.avi"), VideoAudio(2.0, "mpeg4", "mp2"));
    AddAndWait({Q(src)}, 1);
    TVidoeItemFrm* row = window->List()->Row(0);
    Press(0, false);
    Choose("AVI");
    const TProfile* mp3 = ShippedProfile(window->Adapter(), "MP3 音频");
    ASSERT_NE(mp3, nullptr);
    TMediaItem* extra = window->List()->AddExtraProfile(row, mp3);
    ASSERT_NE(extra, nullptr);
    window->actConvert->trigger();
    ASSERT_TRUE(window->ListConverting());
    // Nothing is removed from a converting row.
    EXPECT_TRUE(row->ExtraLines()[0]->btnRemove()->isHidden());
    EXPECT_FALSE(window->List()->RemoveExtraProfile(row, extra));
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    EXPECT_EQ(row->lblStatu()->text(), QStringLiteral("转换完成"))
        << row->lblStatu()->toolTip().toStdString();
    std::set<std::string> exts;
    for (const auto& out : Outputs()) {
        exts.insert(out.extension().string());
        EXPECT_EQ(out.filename().string().rfind("clip_(new)_", 0), 0u) << out;
        EXPECT_NEAR(static_cast<double>(Length(out.string())), 2e6, 0.3e6) << out;
    }
    // Comparing sets leaves the order in which the output files are listed out of the check.
    EXPECT_EQ(exts, (std::set<std::string>{".avi", ".mp3"}));
    EXPECT_FALSE(row->ExtraLines()[0]->btnRemove()->isHidden());
}

// Joins rows 0 and 1, gives the remaining row a further profile, and then rebuilds the window from
// the kept file alone. The lengths recorded before the restart serve as the expected values after
// it.
TEST_F(WindowJoinTest, JoinedRowsAndFurtherProfilesComeBackAfterARestart) {
    AddThree();
    const QString listFile = QString::fromStdString(dir.file("state/list.json"));
    window->KeepListIn(listFile);
    Press(0, false);
    Press(1, true);
    window->actChain->trigger();
    // The joined row is current right after the join, so the profile goes to it. The third source,
    // now row 1, is pressed before it gets its own.
    Choose("AVI");
    TVidoeItemFrm* third = window->List()->Row(1);
    Press(1, false);
    Choose("MP4 视频 (H.264");
    ASSERT_NE(window->List()->AddExtraProfile(third, ShippedProfile(window->Adapter(), "MP3 音频")),
              nullptr);
    // Writes the list at once, so the restart below need not wait for a later save.
    window->SaveKept();

    window.reset();
    auto adapter = std::make_unique<TPfDataAdapter>();
    adapter->SetOutputDir(dir.file("out"));
    window = std::make_unique<TTestMainApp>(std::move(adapter));
    window->KeepListIn(listFile);
    // Both conditions are needed: no pending restores could also mean that none had begun, and two
    // rows could be there while something is still being read.
    ASSERT_TRUE(SpinUntil(
        [&] { return window->List()->PendingRestores() == 0 && window->List()->RowCount() == 2; }));
    TVidoeItemFrm* joined = window->List()->Row(0);
    ASSERT_TRUE(joined->Item().Joined());
    EXPECT_EQ(joined->Item().SourceDuration(), durations[0] + durations[1]);
    EXPECT_EQ(joined->lblLength()->text(),
              Q(TPFTools::TimeText(durations[0] + durations[1]).substr(0, 8)));
    TVidoeItemFrm* withExtra = window->List()->Row(1);
    ASSERT_EQ(withExtra->ExtraLines().size(), 1u);
    EXPECT_EQ(withExtra->ExtraLines()[0]->lblProfileName()->text(), QStringLiteral("MP3 音频"));
    EXPECT_EQ(withExtra->height(), TVidoeItemFrm::kRowHeight + TExtraProfileLine::kLineHeight);
}

}  // namespace
}  // namespace zv::test
