/*
 * Drives the conversion parameter form as a user would and checks what its boxes show, what
 * reaches the media item and which callbacks run. The fixture joins a catalog adapter, an item
 * with a profile applied and the form. Making the item current on the adapter fills the sections,
 * so a test that wants special values shown changes the item before that call. Picks travel the
 * other way, from a box to the item, which the host finds by the address of its info. Two
 * counters, a list of warnings and a log sink record the side effects.
 */
#include <QComboBox>
#include <QLabel>
#include <QTimeEdit>
#include <QToolButton>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "profiles/ui/all_params_frm.h"
#include "ui_fixture.h"

namespace zv {
namespace {

using test::Entries;
using test::Q;
using test::UserPicks;

// Keeps the warning texts in a list and does not call the base class, so a test can compare them
// and no answer is needed during the run.
class TAnsweredParams : public TAllParamsFrm {
  public:
    using TAllParamsFrm::TAllParamsFrm;
    std::vector<QString> warnings;

  protected:
    void Warn(const QString& text) override { warnings.push_back(text); }
};

// AppendLine adds an entry while SetText replaces the whole list with a single one, so the size of
// lines is the number of messages since the last SetText.
class TLines : public ILogSink {
  public:
    void AppendLine(const std::string& line) override { lines.push_back(line); }
    void SetText(const std::string& text) override { lines = {text}; }
    std::vector<std::string> lines;
};

class AllParamsTest : public ::testing::Test {
  public:
    // These three are public because the lambdas in the ChangeCase table call them from outside
    // the class. They dereference the frame pointers, so they may be used only once SetUp has
    // built the form.
    TParamVideoFrm& V() { return *frm_->Video(); }
    TParamAudioFrm& A() { return *frm_->Audio(); }
    TParamCommenFrm& G() { return *frm_->General(); }

  protected:
    void SetUp() override {
        test::App();
        profile_ = test::MakeProfile();
        item_.ApplyProfile(profile_.get());
        // The half second is there on purpose: the end box shows whole seconds, so this value must
        // appear as 00:01:05.
        item_.Info().EndTimeText = "00:01:05.500";
        TItemHost host;
        // The form knows only a TMediaInfo, and the host turns it into the owning item by
        // comparing addresses. The info of a second item created in a test gives null here.
        host.ItemOf = [this](TMediaInfo* info) -> TMediaItem* {
            return info == &item_.Info() ? &item_ : nullptr;
        };
        host.RowChanged = [this](TMediaItem*) { ++rows_; };
        frm_ = std::make_unique<TAnsweredParams>(&Adapter(), host);
        frm_->SetQuickRefresh([this] { ++quick_; });
        Adapter().SetLogSink(&log_);
    }
    // log_ is declared after catalog_ and is therefore destroyed before it, so the adapter has to
    // give up its pointer to the sink first.
    void TearDown() override { Adapter().SetLogSink(nullptr); }
    TPfDataAdapter& Adapter() { return catalog_.Adapter(); }
    void MakeCurrent() { Adapter().SetCurrentItem(&item_.Info()); }
    // Twelve boxes: one general, six for video and five for audio. The two time boxes are left out
    // because they follow a different rule for being enabled.
    std::vector<QComboBox*> Boxes() {
        return {G().cbbExtName, V().cbbVCdec,    V().cbbFrmSize, V().cbbBitrate,
                V().cbbFRate,   V().cbbZoom,     V().cbbScreen,  A().cbbACdc,
                A().cbbSRate,   A().cbbABitrate, A().cbbAChanel, A().cbbVolumn};
    }
    // isEnabled() is also false when a parent widget is disabled, so this counts the boxes a user
    // could really operate. Each bool adds 0 or 1.
    int EnabledBoxes() {
        int n = 0;
        for (QComboBox* b : Boxes()) n += b->isEnabled();
        return n;
    }

    // Members are destroyed in reverse order, so the form goes before the item, the profile and
    // the catalog it works on. Keep frm_ below them.
    test::ChooserCatalog catalog_;
    std::unique_ptr<TProfile> profile_;
    TMediaItem item_;
    std::unique_ptr<TAnsweredParams> frm_;
    TLines log_;
    // The test framework builds a new fixture for each test, so both counters start from zero
    // without a reset.
    int rows_ = 0, quick_ = 0;
};

TEST_F(AllParamsTest, SectionsInTheirOrderWithTheTagSectionHidden) {
    EXPECT_EQ(frm_->panelAPHeader()->text(), QString::fromUtf8("详细转换参数设置"));
    const QStringList titles = Q({" 一般设置", " 视频设置", " 音频设置", " 标签数据设置"});
    for (int i = 0; i < TAllParamsFrm::kSectionCount; ++i) {
        EXPECT_EQ(frm_->SectionTitle(i)->text(), titles[i]);
        EXPECT_EQ(frm_->SectionTitle(i)->height(), 26);
        // The tag section is the exception in both checks: it starts hidden and closed, while the
        // other three start visible and open.
        EXPECT_EQ(frm_->SectionVisible(i), i != TAllParamsFrm::psMetadata);
        EXPECT_EQ(frm_->SectionOpen(i), i != TAllParamsFrm::psMetadata);
    }
    // The frames of the visible sections exist; the tag frame waits for its first opening.
    EXPECT_NE(frm_->General(), nullptr);
    EXPECT_NE(frm_->Video(), nullptr);
    EXPECT_NE(frm_->Audio(), nullptr);
    EXPECT_EQ(frm_->Metadata(), nullptr);
    // Sections close and open on their own, several may be open at once.
    frm_->OpenSection(TAllParamsFrm::psVideo, false);
    EXPECT_FALSE(frm_->SectionOpen(TAllParamsFrm::psVideo));
    // isHidden() reads the widget's own state, so this works without the form being on screen;
    // isVisible() would also need its parents to be shown.
    EXPECT_TRUE(frm_->Video()->isHidden());
    EXPECT_TRUE(frm_->SectionOpen(TAllParamsFrm::psAudio));
    // The section is closed at this point, so the click has to open it. This shows that the title
    // and OpenSection act on the same state.
    frm_->SectionTitle(TAllParamsFrm::psVideo)->click();
    EXPECT_TRUE(frm_->SectionOpen(TAllParamsFrm::psVideo));
    EXPECT_FALSE(frm_->Video()->isHidden());
}

TEST_F(AllParamsTest, ControlsStartDisabledWithTheirCaptionsAndVolumes) {
    // The item already has its profile, but it has not been made current, and that alone keeps the
    // boxes disabled.
    EXPECT_EQ(EnabledBoxes(), 0);
    EXPECT_FALSE(G().sTimePickerStart->isEnabled());
    EXPECT_FALSE(G().sTimePickerEnd->isEnabled());
    EXPECT_EQ(G().sTimePickerStart->text(), "00:00:00");
    EXPECT_EQ(G().sTimePickerEnd->text(), "00:00:00");
    // The volume list is fixed and does not come from a profile, so it is filled even before there
    // is a current item.
    EXPECT_EQ(Entries(A().cbbVolumn), Q({"0%", "20%", "50%", "100%", "150%", "200%", "300%"}));
    EXPECT_EQ(A().cbbVolumn->currentText(), "100%");
    const std::vector<std::pair<QLabel*, const char*>> labels = {
        {G().lblExtName, "文件扩展名:"}, {G().lblStartTime, "开始时间:"},
        {G().lblEndTime, "结束时间:"},   {V().lblVEncdc, "视频编码器:"},
        {V().lblFrmSize, "视频分辨率:"}, {V().lblVbitrate, "比特率:"},
        {V().lblFRate, "帧率:"},         {V().lblZoom, "缩放模式:"},
        {V().lblScreen, "宽高比:"},      {A().lblACdec, "音频编码器:"},
        {A().lblSRate, "采样率:"},       {A().lblABitrate, "码率:"},
        {A().lblAChanel, "声道:"},       {A().lblVolumn, "音量:"}};
    for (const auto& [label, text] : labels) EXPECT_EQ(label->text(), QString::fromUtf8(text));
}

TEST_F(AllParamsTest, FillsEverySectionFromTheCurrentItem) {
    // Set before MakeCurrent because the fill reads the item at that moment. The frame rate box
    // shows this stored value under the caption 原始.
    item_.Info().FrameRate = "ignore_me";
    MakeCurrent();
    EXPECT_EQ(EnabledBoxes(), 12);
    EXPECT_FALSE(G().sTimePickerStart->isEnabled());  // the time boxes stay disabled
    EXPECT_EQ(Entries(G().cbbExtName), Q({"mp4", "mkv"}));
    EXPECT_EQ(G().cbbExtName->currentText(), "mp4");
    // The fraction of 00:01:05.500 is dropped, not rounded up to 00:01:06.
    EXPECT_EQ(G().sTimePickerEnd->text(), "00:01:05");

    EXPECT_EQ(Entries(V().cbbVCdec), Q({"HD", "SD"}));
    EXPECT_EQ(V().cbbVCdec->currentText(), "HD");
    EXPECT_EQ(V().cbbFrmSize->currentText(), "640x480");
    EXPECT_EQ(Entries(V().cbbBitrate), Q({"500K", "1000K", "2000K"}));
    EXPECT_EQ(V().cbbBitrate->currentText(), "1000K");
    EXPECT_EQ(Entries(V().cbbFRate), Q({"原始", "25"}));
    EXPECT_EQ(V().cbbFRate->currentText(), QString::fromUtf8("原始"));
    EXPECT_EQ(V().cbbZoom->currentText(), QString::fromUtf8("拉伸"));
    // An empty aspect shows the first entry and stays empty.
    EXPECT_EQ(V().cbbScreen->currentText(), QString::fromUtf8("自动"));
    EXPECT_EQ(item_.Info().Aspect, "");

    EXPECT_EQ(Entries(A().cbbACdc), Q({"AAC", "MP3"}));
    EXPECT_EQ(A().cbbACdc->currentText(), "AAC");
    EXPECT_EQ(A().cbbSRate->currentText(), "44100");
    EXPECT_EQ(A().cbbABitrate->currentText(), "128K");
    EXPECT_EQ(Entries(A().cbbAChanel), Q({"单声道", "立体声"}));
    EXPECT_EQ(A().cbbAChanel->currentText(), QString::fromUtf8("立体声"));
}

TEST_F(AllParamsTest, AnAbsentListClearsItsBox) {
    MakeCurrent();
    // Without entries at the start, the zero counts below would prove nothing about clearing.
    ASSERT_EQ(V().cbbZoom->count(), 2);
    // The SD setting has no zoom and no aspect lists.
    UserPicks(V().cbbVCdec, "SD");
    EXPECT_EQ(V().cbbZoom->count(), 0);
    EXPECT_EQ(V().cbbScreen->count(), 0);
}

TEST_F(AllParamsTest, PickingAnotherVideoEntryShowsItsListsAndValues) {
    MakeCurrent();
    UserPicks(V().cbbVCdec, "SD");
    EXPECT_EQ(item_.Info().VideoCodec, "mpeg4");
    EXPECT_EQ(item_.Info().FrameSize, "352x288");
    EXPECT_EQ(item_.Info().VideoBitrate, "600K");
    EXPECT_EQ(item_.Info().FrameRate, "15");
    EXPECT_EQ(Entries(V().cbbVCdec), Q({"HD", "SD"}));
    EXPECT_EQ(Entries(V().cbbFrmSize), Q({"320x240", "352x288"}));
    EXPECT_EQ(V().cbbFrmSize->currentText(), "352x288");
    EXPECT_EQ(V().cbbBitrate->currentText(), "600K");
    EXPECT_EQ(V().cbbFRate->currentText(), "15");
    // The pick changes four fields of the item but counts as one change, so each callback runs
    // once and not once per field.
    EXPECT_EQ(quick_, 1);
    EXPECT_EQ(rows_, 1);
    // The item's own entry stays shown when it becomes current again.
    Adapter().SetCurrentItem(nullptr);
    // Going through a null item empties the boxes, so the texts checked next must come from the
    // item and cannot be left over from the pick.
    MakeCurrent();
    EXPECT_EQ(V().cbbVCdec->currentText(), "SD");
    EXPECT_EQ(V().cbbFrmSize->currentText(), "352x288");
}

TEST_F(AllParamsTest, PickingAnotherAudioEntryShowsItsListsAndValues) {
    MakeCurrent();
    UserPicks(A().cbbACdc, "MP3");
    EXPECT_EQ(item_.Info().AudioCodec, "libmp3lame");
    EXPECT_EQ(item_.Info().AudioBitrate, "320K");
    EXPECT_EQ(item_.Info().SampleRate, "48000");
    // Channels holds a number as text, while the box shows a caption for it: "1" appears as 单声道.
    EXPECT_EQ(item_.Info().Channels, "1");
    EXPECT_EQ(Entries(A().cbbSRate), Q({"32000", "48000"}));
    EXPECT_EQ(A().cbbABitrate->currentText(), "320K");
    EXPECT_EQ(A().cbbAChanel->currentText(), QString::fromUtf8("单声道"));
    EXPECT_EQ(quick_, 1);
    EXPECT_EQ(rows_, 1);
}

// One pick in one box. entry is the caption to choose, value is the text then expected in the
// item, and quick and row tell whether each callback must run. name becomes part of the test name,
// so it must be unique and made of letters and digits.
struct ChangeCase {
    const char* name;
    // A function and not a pointer, because the cases are built before any fixture exists and the
    // box can be looked up only inside a running test.
    std::function<QComboBox*(AllParamsTest&)> box;
    const char* entry;
    std::function<std::string(const TMediaInfo&)> field;
    const char* value;
    bool quick, row;
};

class ChangeHandlerTest : public AllParamsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeHandlerTest, WritesTheItemAndRefreshesWhatDependsOnIt) {
    const ChangeCase& c = GetParam();
    MakeCurrent();
    UserPicks(c.box(*this), QString::fromUtf8(c.entry));
    EXPECT_EQ(c.field(item_.Info()), c.value);
    // The exact count matters: a needed callback runs once, and one that is not needed stays at
    // zero.
    EXPECT_EQ(quick_, c.quick ? 1 : 0);
    EXPECT_EQ(rows_, c.row ? 1 : 0);
    // A refused value would leave a line in the log, so an empty log means the item accepted the
    // pick.
    EXPECT_TRUE(log_.lines.empty());
}

// Caption and stored value may differ: "1280x720 (720p)" is stored as "1280x720", and "单声道" as
// "1". Frame size and both bitrates run both callbacks, the aspect runs just the quick refresh,
// and the extension just the row change. The remaining cases run neither. Volume is tried at both
// ends of its list, 0 and 300, where 0 must be stored as a real value.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ChangeHandlerTest,
    ::testing::Values(
        ChangeCase{"Ext", [](AllParamsTest& t) { return t.G().cbbExtName; }, "mkv",
                   [](const TMediaInfo& i) { return i.Ext; }, "mkv", false, true},
        ChangeCase{"FrameSize", [](AllParamsTest& t) { return t.V().cbbFrmSize; },
                   "1280x720 (720p)", [](const TMediaInfo& i) { return i.FrameSize; }, "1280x720",
                   true, true},
        ChangeCase{"VideoBitrate", [](AllParamsTest& t) { return t.V().cbbBitrate; }, "2000K",
                   [](const TMediaInfo& i) { return i.VideoBitrate; }, "2000K", true, true},
        ChangeCase{"FrameRate", [](AllParamsTest& t) { return t.V().cbbFRate; }, "原始",
                   [](const TMediaInfo& i) { return i.FrameRate; }, "ignore_me", false, false},
        ChangeCase{"Zoom", [](AllParamsTest& t) { return t.V().cbbZoom; }, "保持比例",
                   [](const TMediaInfo& i) { return i.Zoom; }, "letterbox", false, false},
        ChangeCase{"Aspect", [](AllParamsTest& t) { return t.V().cbbScreen; }, "16:9",
                   [](const TMediaInfo& i) { return i.Aspect; }, "16:9", true, false},
        ChangeCase{"SampleRate", [](AllParamsTest& t) { return t.A().cbbSRate; }, "22050",
                   [](const TMediaInfo& i) { return i.SampleRate; }, "22050", false, false},
        ChangeCase{"AudioBitrate", [](AllParamsTest& t) { return t.A().cbbABitrate; }, "192K",
                   [](const TMediaInfo& i) { return i.AudioBitrate; }, "192K", true, true},
        ChangeCase{"Channels", [](AllParamsTest& t) { return t.A().cbbAChanel; }, "单声道",
                   [](const TMediaInfo& i) { return i.Channels; }, "1", false, false},
        ChangeCase{"VolumeZero", [](AllParamsTest& t) { return t.A().cbbVolumn; }, "0%",
                   [](const TMediaInfo& i) { return std::to_string(i.Volume); }, "0", false, false},
        ChangeCase{"Volume300", [](AllParamsTest& t) { return t.A().cbbVolumn; }, "300%",
                   [](const TMediaInfo& i) { return std::to_string(i.Volume); }, "300", false,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AllParamsTest, TheVolumeBoxKeepsItsChoiceWhenAnotherItemBecomesCurrent) {
    MakeCurrent();
    UserPicks(A().cbbVolumn, "0%");
    // This item is local to the test, so the null call near the end also stops it being current
    // before it is destroyed.
    TMediaItem other;
    other.ApplyProfile(profile_.get());
    Adapter().SetCurrentItem(&other.Info());
    EXPECT_EQ(A().cbbVolumn->currentText(), "0%");
    // Box and item differ here: the box still says 0% while the new item has 100. Switching items
    // neither refills the box nor writes its choice into the new item.
    EXPECT_EQ(other.Info().Volume, 100);
    // Without an item the sections are cleared and the volume shows 100% again.
    Adapter().SetCurrentItem(nullptr);
    EXPECT_EQ(A().cbbVolumn->currentText(), "100%");
}

TEST_F(AllParamsTest, NoItemOrAnItemWithoutProfileClearsAndDisablesTheSections) {
    MakeCurrent();
    ASSERT_EQ(EnabledBoxes(), 12);
    // The first pass uses no item, the second an item that never received a profile. Both must
    // give the same cleared form.
    for (int pass = 0; pass < 2; ++pass) {
        TMediaItem bare;
        Adapter().SetCurrentItem(pass == 0 ? nullptr : &bare.Info());
        EXPECT_EQ(EnabledBoxes(), 0);
        for (QComboBox* b : Boxes()) {
            // The volume box keeps its fixed list when the sections are cleared, so it is checked
            // for being disabled but not for being empty.
            if (b != A().cbbVolumn) {
                EXPECT_EQ(b->count(), 0) << b->objectName().toStdString();
            }
        }
        EXPECT_EQ(G().sTimePickerEnd->text(), "00:00:00");
        // Refills the form so that the second pass also starts from full boxes, and replaces bare
        // as the current item before it is destroyed.
        MakeCurrent();
    }
}

TEST_F(AllParamsTest, ABusyItemShowsItsValuesDisabledAndAChosenProfileEnablesThem) {
    item_.Info().Converting = true;
    MakeCurrent();
    EXPECT_EQ(EnabledBoxes(), 0);
    EXPECT_EQ(V().cbbBitrate->currentText(), "1000K");
    // Converting is still true here. Choosing a profile enables the boxes all the same, so the
    // busy state counts when an item becomes current but does not hold them disabled afterwards.
    Adapter().ChooseProfile(profile_.get());
    EXPECT_EQ(EnabledBoxes(), 12);
}

TEST_F(AllParamsTest, AProfileWithoutVideoLeavesTheVideoSectionEmptyAndDisabled) {
    // This profile gets extensions but neither video nor audio settings, which is why the audio
    // boxes are expected to be empty as well.
    TProfile sound;
    sound.FullName = "音频";
    sound.SetExtNames("mp3");
    sound.ExtName = "mp3";
    TMediaItem idle;
    idle.ApplyProfile(&sound);
    // Fills the sections from a complete profile first, so the zero counts show that the old lists
    // were removed.
    MakeCurrent();
    Adapter().SetCurrentItem(&idle.Info());
    for (QComboBox* b :
         {V().cbbVCdec, V().cbbFrmSize, V().cbbBitrate, V().cbbFRate, V().cbbZoom, V().cbbScreen,
          A().cbbACdc, A().cbbSRate, A().cbbABitrate, A().cbbAChanel}) {
        EXPECT_EQ(b->count(), 0) << b->objectName().toStdString();
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_TRUE(G().cbbExtName->isEnabled());
    EXPECT_EQ(G().cbbExtName->currentText(), "mp3");
}

TEST_F(AllParamsTest, TheTagSectionFollowsTheChosenProfile) {
    TProfile tagged;
    tagged.FullName = "带标签";
    tagged.Metadata = std::make_unique<TMetadata>();
    MakeCurrent();
    EXPECT_FALSE(frm_->SectionVisible(TAllParamsFrm::psMetadata));
    // The item takes the profile before the adapter announces it, so the refresh that follows
    // finds an item that already matches the choice.
    item_.ApplyProfile(&tagged);
    Adapter().ChooseProfile(&tagged);
    EXPECT_TRUE(frm_->SectionVisible(TAllParamsFrm::psMetadata));
    ASSERT_NE(frm_->Metadata(), nullptr);
    EXPECT_FALSE(frm_->Metadata()->isHidden());
    // Going back to the first profile also takes tagged out of use by the item before it leaves
    // scope.
    item_.ApplyProfile(profile_.get());
    Adapter().ChooseProfile(profile_.get());
    EXPECT_FALSE(frm_->SectionVisible(TAllParamsFrm::psMetadata));
    // Hiding the section does not delete its frame: the frame made at the first opening stays and
    // is just hidden.
    EXPECT_TRUE(frm_->Metadata()->isHidden());
}

TEST_F(AllParamsTest, RefreshesAfterTheQuickPanelsChanges) {
    MakeCurrent();
    // These setters change the item directly and not through the form, so the boxes keep their old
    // texts until a refresh is asked for.
    item_.SetVideoBitrate("2000K");
    item_.SetAudioBitrate("64K");
    frm_->RefreshVideo();
    EXPECT_EQ(V().cbbBitrate->currentText(), "2000K");
    // The item already has 64K, but RefreshVideo leaves the audio boxes alone, so the old text is
    // still expected.
    EXPECT_EQ(A().cbbABitrate->currentText(), "128K");
    frm_->RefreshAudio();
    EXPECT_EQ(A().cbbABitrate->currentText(), "64K");
}

TEST_F(AllParamsTest, AStartTimeAtOrAfterTheEndIsRefusedWithTheWarning) {
    MakeCurrent();  // the end box shows 00:01:05
    G().sTimePickerStart->setTime(QTime(0, 0, 30));
    // The handler is called by hand and takes its value from the box, so the time must be set
    // first.
    frm_->StartTimeChanged();
    EXPECT_EQ(item_.Info().StartTimeText, "00:00:30");
    EXPECT_TRUE(frm_->warnings.empty());
    // Equal to the end as shown in whole seconds, though half a second before the item's
    // 00:01:05.500. Equality is enough to refuse it.
    G().sTimePickerStart->setTime(QTime(0, 1, 5));
    frm_->StartTimeChanged();
    EXPECT_EQ(item_.Info().StartTimeText, "00:00:30");
    // After a refusal the box returns to zero and not to the last accepted time, while the item
    // keeps 00:00:30.
    EXPECT_EQ(G().sTimePickerStart->text(), "00:00:00");
    EXPECT_EQ(frm_->warnings,
              std::vector<QString>{QString::fromUtf8("开始时间不能大于或等于结束时间")});
}

TEST_F(AllParamsTest, AValueTheItemRefusesIsLoggedAndTheBoxShowsTheItemAgain) {
    // The item offers its audio settings as const. The cast lets the test put an entry into the
    // list that is not a number and that the item will refuse, and this has to happen before the
    // list is shown.
    auto* a = const_cast<TAudioCodc*>(item_.Info().AudioSettings);
    a->SetSampleRateItems("44100,fast");
    MakeCurrent();
    UserPicks(A().cbbSRate, "fast");
    EXPECT_EQ(item_.Info().SampleRate, "44100");
    EXPECT_EQ(A().cbbSRate->currentText(), "44100");
    // An assertion that stops the test, because the next line reads the first entry.
    ASSERT_EQ(log_.lines.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks that the line begins with
    // three asterisks.
    EXPECT_EQ(log_.lines[0].rfind("***", 0), 0u);
}

TEST_F(AllParamsTest, RefillingBySoftwareWritesNothing) {
    // 777K is not among the listed bitrates 500K, 1000K and 2000K, so a box that wrote its choice
    // back during a refill would be sure to change it.
    item_.Info().VideoBitrate = "777K";
    MakeCurrent();
    frm_->FillSections();
    Adapter().ChooseProfile(profile_.get());
    EXPECT_EQ(item_.Info().VideoBitrate, "777K");
    // The counters only grow, so a sum of zero means that neither callback ran.
    EXPECT_EQ(quick_ + rows_, 0);
}

}  // namespace
}  // namespace zv
