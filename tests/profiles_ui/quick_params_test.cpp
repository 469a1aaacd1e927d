/*
 * Drives the quick-parameter panel through its own combo boxes, using an in-memory profile, one
 * media item and a catalog adapter. Data goes in through the adapter: a test edits the item's
 * fields, makes the item current, and the panel shows what it finds there. Data comes back through
 * simulated picks, which write to the item's info and then report through the row callback and the
 * two section callbacks that the fixture records. The quality boxes are tested in both directions,
 * from a bitrate to the entry shown and from a picked entry to a bitrate.
 */
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <vector>

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "profiles/ui/quick_params_frm.h"
#include "ui_fixture.h"

namespace zv {
namespace {

using test::Entries;
using test::Q;
using test::UserPicks;

class QuickParamsTest : public ::testing::Test {
  protected:
    // The item gets its profile here but is not made current, so a test starts with the empty
    // panel and decides itself when the panel reads the item.
    void SetUp() override {
        test::App();
        profile_ = test::MakeProfile();
        item_.ApplyProfile(profile_.get());
        TItemHost host;
        // Leads from the info record back to the item that owns it. Only item_ is known here, so
        // the record of a locally made TMediaItem gives null.
        host.ItemOf = [this](TMediaInfo* info) -> TMediaItem* {
            return info == &item_.Info() ? &item_ : nullptr;
        };
        // Keeps the pointers instead of a count, so that a test can check which item was reported
        // as well as how often.
        host.RowChanged = [this](TMediaItem* item) { rowsChanged_.push_back(item); };
        frm_ = std::make_unique<TQuickParamsFrm>(&catalog_.Adapter(), host);
        // Separate counters show whether a change refreshed the video section, the audio section
        // or both.
        frm_->SetFullPanelRefresh([this] { ++videoRefreshes_; }, [this] { ++audioRefreshes_; });
    }
    TPfDataAdapter& Adapter() { return catalog_.Adapter(); }
    // Call this after the item's fields are set: the tests expect the panel to show the values the
    // item has at this moment.
    void MakeCurrent() { Adapter().SetCurrentItem(&item_.Info()); }
    // The flags stand in the order size, aspect, video quality, audio quality.
    std::vector<bool> Enabled() const {
        return {frm_->cbbFrmSize()->isEnabled(), frm_->cbbScreen()->isEnabled(),
                frm_->cbbVQuality()->isEnabled(), frm_->cbbAQuality()->isEnabled()};
    }
    // The lists that come from a profile are emptied, while the two quality boxes keep their fixed
    // entries and fall back to "普通". So a count of 0 is expected only for size and aspect.
    void ExpectEmptyAndDisabled() const {
        EXPECT_EQ(frm_->mmoProDescrip()->toPlainText(), QString::fromUtf8("未选择方案"));
        EXPECT_EQ(frm_->cbbFrmSize()->count(), 0);
        EXPECT_EQ(frm_->cbbScreen()->count(), 0);
        EXPECT_EQ(frm_->cbbVQuality()->currentText(), QString::fromUtf8("普通"));
        EXPECT_EQ(frm_->cbbAQuality()->currentText(), QString::fromUtf8("普通"));
        EXPECT_EQ(Enabled(), std::vector<bool>(4, false));
    }

    // Members are destroyed in reverse order, so the panel goes before the item, the profile and
    // the adapter it was built on. Keep frm_ below those three.
    test::ChooserCatalog catalog_;
    std::unique_ptr<TProfile> profile_;
    TMediaItem item_;
    std::unique_ptr<TQuickParamsFrm> frm_;
    std::vector<TMediaItem*> rowsChanged_;
    int videoRefreshes_ = 0, audioRefreshes_ = 0;
};

TEST_F(QuickParamsTest, StartsWithCaptionsAndFixedQualityEntriesAllDisabled) {
    EXPECT_EQ(frm_->spnlQPTitle()->text(), QString::fromUtf8("快速参数设置"));
    EXPECT_EQ(frm_->lblProname()->text(), QString::fromUtf8("当前选择的转换方案"));
    const QStringList quality = Q({"高(输出文件大)", "普通", "低(输出文件小)", "自定义"});
    EXPECT_EQ(Entries(frm_->cbbVQuality()), quality);
    EXPECT_EQ(Entries(frm_->cbbAQuality()), quality);
    ExpectEmptyAndDisabled();
}

TEST_F(QuickParamsTest, ShowsTheCurrentItemsProfileAndSettings) {
    // The size list pairs shown texts with values. The value 1280x720 is second in its list, so
    // the entry "1280x720 (720p)" at index 1 must be selected although its text differs.
    item_.Info().FrameSize = "1280x720";
    MakeCurrent();
    // Built from the profile: FullName, ExtName in brackets, a ruler, then Desc with its own line
    // break kept.
    EXPECT_EQ(
        frm_->mmoProDescrip()->toPlainText(),
        QString::fromUtf8("P 视频(.mp4)\n-------------------------------\n说明第一行\n第二行"));
    EXPECT_EQ(Entries(frm_->cbbFrmSize()), Q({"保持原样", "1280x720 (720p)", "640x480"}));
    EXPECT_EQ(frm_->cbbFrmSize()->currentIndex(), 1);
    // The item's aspect is empty: the first entry shows, the item keeps its value.
    EXPECT_EQ(Entries(frm_->cbbScreen()), Q({"自动", "4:3", "16:9"}));
    EXPECT_EQ(frm_->cbbScreen()->currentIndex(), 0);
    EXPECT_EQ(item_.Info().Aspect, "");
    EXPECT_EQ(frm_->cbbVQuality()->currentText(), QString::fromUtf8("普通"));
    EXPECT_EQ(Enabled(), std::vector<bool>(4, true));
}

// Unlike an empty value, which shows the first entry, a value that is set but not listed must not
// be passed off as one of the entries.
TEST_F(QuickParamsTest, SizeAndAspectNotInTheListsShowNoSelection) {
    item_.Info().FrameSize = "999x999";
    item_.Info().Aspect = "5:4";
    MakeCurrent();
    EXPECT_EQ(frm_->cbbFrmSize()->currentIndex(), -1);
    EXPECT_EQ(frm_->cbbScreen()->currentIndex(), -1);
}

TEST_F(QuickParamsTest, NoItemOrNoProfileShowsTheEmptyDisabledPanel) {
    MakeCurrent();
    // Proves that the panel was filled first; otherwise the check for the empty state would also
    // pass on a panel that never reacted.
    ASSERT_TRUE(frm_->cbbFrmSize()->isEnabled());
    Adapter().SetCurrentItem(nullptr);
    ExpectEmptyAndDisabled();

    // Fills the panel again, so that the item without a profile also has something to clear.
    MakeCurrent();
    TMediaItem bare;
    Adapter().SetCurrentItem(&bare.Info());
    ExpectEmptyAndDisabled();
}

TEST_F(QuickParamsTest, ABusyItemShowsItsValuesWithTheBoxesDisabled) {
    item_.Info().Converting = true;
    MakeCurrent();
    EXPECT_EQ(frm_->cbbFrmSize()->count(), 3);
    // Index 2 is 640x480, the Size of the HD setting, which the item took over when the profile
    // was applied.
    EXPECT_EQ(frm_->cbbFrmSize()->currentIndex(), 2);
    EXPECT_EQ(Enabled(), std::vector<bool>(4, false));
    // A chosen profile enables them even while the item converts.
    Adapter().ChooseProfile(profile_.get());
    EXPECT_EQ(Enabled(), std::vector<bool>(4, true));
}

TEST_F(QuickParamsTest, ChoosingAProfileWithoutACurrentItemLeavesThePanelAlone) {
    Adapter().ChooseProfile(profile_.get());
    ExpectEmptyAndDisabled();
}

// One row of the quality rule. The first list entry means low, the last means high; a rate that is
// neither is normal when it equals the setting's own rate and custom when it does not.
struct QualityCase {
    const char* name;
    const char* list;  // null: the setting has no bitrate list
    // The rate the item carries, written to its video and audio side alike.
    const char* bitrate;
    // The Bitrate of the setting itself, against which a rate that is neither first nor last is
    // compared.
    const char* own;
    const char* shown;  // null: no selection
};

class QualityRuleTest : public QuickParamsTest,
                        public ::testing::WithParamInterface<QualityCase> {};

TEST_P(QualityRuleTest, VideoAndAudioQualityFollowTheRule) {
    const QualityCase& c = GetParam();
    // The item hands out its settings as pointers to const, but MakeProfile created the objects
    // non-const, so writing through the cast is defined. SetUp builds a new profile for each case,
    // so the edits don't leak into the next one.
    auto* v = const_cast<TVideoCodc*>(item_.Info().VideoSettings);
    auto* a = const_cast<TAudioCodc*>(item_.Info().AudioSettings);
    if (c.list) {
        v->SetBitrateItems(c.list);
        a->SetBitrateItems(c.list);
    } else {
        // No list at all is a state of its own: it leads to no selection, where a list that merely
        // lacks the rate still leads to normal or custom.
        v->BitrateItems.reset();
        a->BitrateItems.reset();
    }
    v->Bitrate = a->Bitrate = c.own;
    item_.Info().VideoBitrate = item_.Info().AudioBitrate = c.bitrate;
    MakeCurrent();
    // Both sides were given the same list and rates, so one expected text serves for both boxes.
    for (QComboBox* box : {frm_->cbbVQuality(), frm_->cbbAQuality()}) {
        if (c.shown) {
            EXPECT_EQ(box->currentText(), QString::fromUtf8(c.shown))
                << box->objectName().toStdString();
        } else {
            EXPECT_EQ(box->currentIndex(), -1);
        }
        EXPECT_EQ(box->count(), 4);  // the fixed entries stay
    }
}

// The order of the checks shows in the edge cases. With the single entry 500K the rate is first
// and last at once, and low wins. 1000K in the middle is normal against an own rate of 1000K but
// custom against 800K. 1234K is not in the list, yet it equals the own rate and is normal.
// "default" is compared like any other text.
INSTANTIATE_TEST_SUITE_P(
    Cases, QualityRuleTest,
    ::testing::Values(
        QualityCase{"FirstIsLow", "500K,1000K,2000K", "500K", "1000K", "低(输出文件小)"},
        QualityCase{"LastIsHigh", "500K,1000K,2000K", "2000K", "1000K", "高(输出文件大)"},
        QualityCase{"CaseIgnored", "500K,1000K,2000K", "2000k", "1000K", "高(输出文件大)"},
        QualityCase{"MiddleOwnIsNormal", "500K,1000K,2000K", "1000K", "1000K", "普通"},
        QualityCase{"MiddleOtherIsCustom", "500K,1000K,2000K", "1000K", "800K", "自定义"},
        QualityCase{"SingleEntryIsLow", "500K", "500K", "500K", "低(输出文件小)"},
        QualityCase{"DefaultAgainstDefault", "500K,1000K,2000K", "default", "default", "普通"},
        QualityCase{"DefaultAgainstOwnRate", "500K,1000K,2000K", "default", "1000K", "自定义"},
        QualityCase{"MissingButOwnIsNormal", "500K,1000K,2000K", "1234K", "1234K", "普通"},
        QualityCase{"NoListNoSelection", nullptr, "1000K", "1000K", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuickParamsTest, QualityForIsTheRuleOnItsOwn) {
    // The own rate "x" matches nothing here, so the result comes from the position alone; "A"
    // finds "a" because the list is searched without regard to case.
    EXPECT_EQ(QualityFor(test::List("a,b,c"), "A", "x"), qLow);
    EXPECT_EQ(QualityFor(test::List("a,b,c"), "c", "x"), qHigh);
    EXPECT_EQ(QualityFor(test::List("a,b,c"), "b", "b"), qNormal);
    EXPECT_EQ(QualityFor(test::List("a,b,c"), "b", "B"), qCustom);  // exact against the own rate
    // -1 is also the combo box index for no selection.
    EXPECT_EQ(QualityFor(std::nullopt, "b", "b"), -1);
}

TEST_F(QuickParamsTest, PickingASizeWritesItsValueAndRefreshesRowAndVideoSection) {
    MakeCurrent();
    UserPicks(frm_->cbbFrmSize(), QString::fromUtf8("1280x720 (720p)"));
    // The value is stored, not the text of the picked entry.
    EXPECT_EQ(item_.Info().FrameSize, "1280x720");
    // Checked before the second pick, so that one pick accounts for exactly one row report and one
    // refresh.
    EXPECT_EQ(rowsChanged_, std::vector<TMediaItem*>{&item_});
    EXPECT_EQ(videoRefreshes_, 1);
    UserPicks(frm_->cbbFrmSize(), QString::fromUtf8("保持原样"));
    // The first entry has a value of its own, which is stored as it stands and not turned into an
    // empty string.
    EXPECT_EQ(item_.Info().FrameSize, "ignore_me");
}

TEST_F(QuickParamsTest, PickingAnAspectWritesItsValueAndRefreshesTheVideoSection) {
    MakeCurrent();
    UserPicks(frm_->cbbScreen(), "16:9");
    EXPECT_EQ(item_.Info().Aspect, "16:9");
    EXPECT_EQ(videoRefreshes_, 1);
    // An aspect, unlike a size, is not reported as a row change.
    EXPECT_TRUE(rowsChanged_.empty());
}

struct PickCase {
    const char* entry;
    const char* video;  // the item's video bitrate afterwards
    const char* audio;
};

class QualityPickTest : public QuickParamsTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(QualityPickTest, AQualityStandsForABitrateOfTheSettingsList) {
    const PickCase& c = GetParam();
    // Both rates lie outside their lists and differ from the settings' own rates, so a write is
    // visible, and "自定义" can be seen to leave them alone.
    item_.Info().VideoBitrate = "777K";
    item_.Info().AudioBitrate = "77K";
    MakeCurrent();
    UserPicks(frm_->cbbVQuality(), QString::fromUtf8(c.entry));
    UserPicks(frm_->cbbAQuality(), QString::fromUtf8(c.entry));
    EXPECT_EQ(item_.Info().VideoBitrate, c.video);
    EXPECT_EQ(item_.Info().AudioBitrate, c.audio);
    // One report for each of the two picks, also for "自定义", which changes no rate.
    EXPECT_EQ(rowsChanged_.size(), 2u);
    EXPECT_EQ(videoRefreshes_, 1);
    EXPECT_EQ(audioRefreshes_, 1);
}

// "普通" asks for the setting's own rate, which the item puts in place at once.
INSTANTIATE_TEST_SUITE_P(Entries, QualityPickTest,
                         ::testing::Values(PickCase{"高(输出文件大)", "2000K", "192K"},
                                           PickCase{"普通", "1000K", "128K"},
                                           PickCase{"低(输出文件小)", "500K", "64K"},
                                           PickCase{"自定义", "777K", "77K"}));

TEST_F(QuickParamsTest, QualityPicksNeedTheSettings) {
    // Clearing the vector destroys the video settings, so the pointer in the item has to be set to
    // null before the panel reads the item.
    profile_->VideoCodecs.clear();  // the item's pointer is dropped with it
    item_.Info().VideoSettings = nullptr;
    item_.Info().AudioSettings = nullptr;
    item_.Info().VideoBitrate = "777K";
    item_.Info().AudioBitrate = "77K";
    MakeCurrent();
    frm_->ResetControlsState(true, true);
    UserPicks(frm_->cbbVQuality(), QString::fromUtf8("高(输出文件大)"));
    UserPicks(frm_->cbbAQuality(), QString::fromUtf8("高(输出文件大)"));
    // With the settings in place this pick would have written 2000K and 192K.
    EXPECT_EQ(item_.Info().VideoBitrate, "777K");
    EXPECT_EQ(item_.Info().AudioBitrate, "77K");
    EXPECT_TRUE(rowsChanged_.empty());
}

// Collects the adapter's log in memory so that a test can count and read the messages.
class TLines : public ILogSink {
  public:
    void AppendLine(const std::string& line) override { lines.push_back(line); }
    // Replaces everything collected so far by a single element, even when the text has several
    // lines.
    void SetText(const std::string& text) override { lines = {text}; }
    std::vector<std::string> lines;
};

TEST_F(QuickParamsTest, ARateTheItemRefusesIsLoggedAndTheBoxShowsTheItemAgain) {
    auto* v = const_cast<TVideoCodc*>(item_.Info().VideoSettings);
    // "高" stands for the last entry, which is now a word the item does not accept as a rate.
    v->SetBitrateItems("500K,1000K,fast");
    TLines log;
    Adapter().SetLogSink(&log);
    MakeCurrent();
    // 1000K is the middle entry and the setting's own rate, hence normal. The same text is
    // expected after the refused pick, so it must be right before it.
    ASSERT_EQ(frm_->cbbVQuality()->currentText(), QString::fromUtf8("普通"));
    UserPicks(frm_->cbbVQuality(), QString::fromUtf8("高(输出文件大)"));
    EXPECT_EQ(item_.Info().VideoBitrate, "1000K");
    EXPECT_EQ(frm_->cbbVQuality()->currentText(), QString::fromUtf8("普通"));
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(log.lines[0].rfind("***", 0), 0u) << log.lines[0];
    EXPECT_TRUE(rowsChanged_.empty());
    // The sink is a local object and the adapter outlives it, so it has to be taken off before the
    // test returns.
    Adapter().SetLogSink(nullptr);
}

TEST_F(QuickParamsTest, RefillingBySoftwareChangesNothingInTheItem) {
    // A rate that no list entry stands for: if refilling a box were taken for a pick of a listed
    // rate, this value would be lost.
    item_.Info().VideoBitrate = "777K";
    MakeCurrent();
    frm_->FillControlData();
    Adapter().ChooseProfile(profile_.get());
    EXPECT_EQ(item_.Info().VideoBitrate, "777K");
    EXPECT_EQ(item_.Info().FrameSize, "640x480");
    EXPECT_TRUE(rowsChanged_.empty());
    // Neither counter is ever reduced, so a sum of 0 means that both are 0.
    EXPECT_EQ(videoRefreshes_ + audioRefreshes_, 0);
}

TEST_F(QuickParamsTest, AnItemWithoutVideoShowsNoEarlierVideoLists) {
    MakeCurrent();
    // Makes sure there are earlier lists that could be left behind.
    ASSERT_EQ(frm_->cbbFrmSize()->count(), 3);
    TProfile audioOnly;
    audioOnly.FullName = "音频";
    TMediaItem sound;
    sound.ApplyProfile(&audioOnly);
    Adapter().SetCurrentItem(&sound.Info());
    EXPECT_EQ(frm_->cbbFrmSize()->count(), 0);
    EXPECT_EQ(frm_->cbbScreen()->count(), 0);
    // Here there is an item but no video setting, so nothing is selected; the panel without an
    // item shows "普通" instead.
    EXPECT_EQ(frm_->cbbVQuality()->currentIndex(), -1);
}

TEST_F(QuickParamsTest, LeavesItsSlotsWhenDestroyed) {
    // The panel goes first, then the adapter sends both kinds of change. There is nothing to
    // compare: the test passes if neither call reaches the old panel.
    frm_.reset();
    MakeCurrent();  // would reach a destroyed panel otherwise
    Adapter().ChooseProfile(profile_.get());
}

}  // namespace
}  // namespace zv
