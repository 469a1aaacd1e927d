// The effects editor's model: the time bar and its program-moved flag, the
// clip marks, loading, applying and resetting the three effects of an item.
// The player's events are fed as the player gives them; the player itself is
// tested with the window.

#include "item/effect_editor.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "item/time_bar.h"

namespace zv {
namespace {

constexpr int64_t kSecond = 1'000'000;

TEST(TimeBar, PositionGivesTheTimeRoundedToTheMicrosecond) {
    EXPECT_EQ(TTimeBar::TimeAt(358, 717, 100 * kSecond), 49'930'265);
    EXPECT_EQ(TTimeBar::TimeAt(717, 717, 100 * kSecond), 100 * kSecond);
    EXPECT_EQ(TTimeBar::TimeAt(5, 0, 100 * kSecond), 0);
    EXPECT_EQ(TTimeBar::TimeAt(5, -1, 100 * kSecond), 0);

    TEffectEditor editor(nullptr, 0);
    editor.FileOpened(100 * kSecond);
    EXPECT_EQ(editor.Bar().Maximum(), 717);
    editor.BarChanged(358);
    EXPECT_EQ(editor.Bar().CurrentTime(), 49'930'265);
    EXPECT_EQ(editor.DurationText(), "00:01:40");
}

TEST(TimeBar, OnlyTheUsersMovesSeek) {
    TTimeBar bar(717);
    EXPECT_EQ(bar.Open(100 * kSecond), -1);
    EXPECT_TRUE(bar.MovedByProgram());
    EXPECT_TRUE(bar.SliderVisible());
    EXPECT_EQ(bar.TickFrequency(), 10);
    // The first report after the open clears the flag and leaves the bar.
    bar.PlayerPosition(1 * kSecond);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_FALSE(bar.MovedByProgram());
    // The next one moves it; its own change clears the flag without seeking.
    bar.PlayerPosition(2 * kSecond);
    EXPECT_EQ(bar.Position(), 14);  // 2 s * 717 div 100 s
    EXPECT_FALSE(bar.MovedByProgram());
    EXPECT_EQ(bar.CurrentTime(), TTimeBar::TimeAt(14, 717, 100 * kSecond));
    // A report within the same step leaves the bar and the flag alone...
    bar.PlayerPosition(2 * kSecond + 50'000);
    EXPECT_EQ(bar.Position(), 14);
    EXPECT_FALSE(bar.MovedByProgram());
    // ...so the user's change seeks (64-bit integer division).
    EXPECT_EQ(bar.SetPosition(358), 358 * 100 * kSecond / 717);
    EXPECT_TRUE(bar.MovedByProgram());
    // The report that follows a seek may still be the old time: it only clears the flag.
    bar.PlayerPosition(2 * kSecond + 90'000);
    EXPECT_EQ(bar.Position(), 358);
    EXPECT_FALSE(bar.MovedByProgram());
    EXPECT_EQ(bar.SetPosition(400), 400 * 100 * kSecond / 717);
    // No change, no event.
    EXPECT_EQ(bar.SetPosition(400), -1);
    // A file of unknown length hides the handle and ignores positions.
    EXPECT_EQ(bar.Open(-1), -1) << "the flag of the last seek takes the move back to 0";
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_FALSE(bar.SliderVisible());
    bar.PlayerPosition(3 * kSecond);
    bar.PlayerPosition(4 * kSecond);
    EXPECT_EQ(bar.Position(), 0);
}

// An item without a probe: a 640x480 source whose file is never played.
class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        item_.Info().SourceName = "clip.mp4";
        item_.Info().SourcePath = "/nowhere/clip.mp4";
        item_.Info().VideoSizeText = "640x480";
    }
    // The editor opened on a six-second file: the player reports the open
    // while it starts, before the effects are shown.
    std::unique_ptr<TEffectEditor> Open(int page = 0) {
        auto e = std::make_unique<TEffectEditor>(&item_, page);
        e->FileOpened(6 * kSecond);
        e->Show();
        return e;
    }
    // The mouse from (px, py) to (x, y) on the crop box.
    static void Drag(TEffectEditor& e, int px, int py, int x, int y) {
        e.BoxPress(px, py, true);
        e.BoxMove(x, y, true);
        e.BoxRelease();
    }
    TMediaItem item_;
};

TEST_F(Editor, AnEndBeforeTheBeginKeepsApplyDisabled) {
    auto e = Open();
    e->BarChanged(478);  // 4 s
    e->SetEndClick();
    e->BarChanged(598);  // 5 s
    e->SetBeginClick();
    EXPECT_EQ(e->Marks().StartText(), "00:00:05");
    EXPECT_EQ(e->Marks().EndText(), "00:00:04");
    EXPECT_FALSE(e->Marks().CanApply());
    // The marks made a clip object that is not applied.
    ASSERT_TRUE(item_.Info().Clip);
    EXPECT_FALSE(item_.Info().Clip->Enabled);
    EXPECT_EQ(item_.Info().Clip->StartPos, 598);
    EXPECT_EQ(item_.Info().Clip->EndPos, 478);
    e->FinishClick();
    EXPECT_FALSE(item_.Info().Clip->Enabled);
    // Equal marks do not make a clip either; a later end does.
    e->SetEndClick();
    EXPECT_FALSE(e->Marks().CanApply());
    e->BarChanged(600);
    e->SetEndClick();
    EXPECT_TRUE(e->Marks().CanApply());
}

TEST_F(Editor, FinishAppliesEachEnabledPage) {
    auto e = Open();
    e->BarChanged(239);  // 2 s of 6 on 717 steps
    e->SetBeginClick();
    e->BarChanged(598);  // 5.004 s
    e->SetEndClick();
    // A crop: the top edge 26 pixels down, the right edge 35 in.
    Drag(*e, 172, 1, 172, 28);
    Drag(*e, 343, 117, 308, 117);  // right-middle handle of the 234-high box
    EXPECT_EQ(e->MarginText(TEffectEditor::mgTop), "10");
    EXPECT_EQ(e->MarginText(TEffectEditor::mgRight), "10.1");
    EXPECT_TRUE(e->CropCanApply());
    e->WMTextChanged("Zentrava");
    e->WRLeftChanged("10");
    e->WRTopChanged("80");
    e->FontChosen(TWmFont{"DejaVu Sans", 20, 0x0000FF, fsBold});
    EXPECT_FALSE(item_.Info().Crop) << "nothing is applied before 完成";
    e->FinishClick();

    const TMediaInfo& m = item_.Info();
    ASSERT_TRUE(m.Clip);
    EXPECT_TRUE(m.Clip->Enabled);
    EXPECT_EQ(m.Clip->StartTime, 2 * kSecond);
    EXPECT_EQ(m.Clip->Duration, TTimeBar::TimeAt(598, 717, 6 * kSecond) - 2 * kSecond);
    EXPECT_EQ(m.Clip->StartPos, 239);
    EXPECT_EQ(m.Clip->EndPos, 598);
    ASSERT_TRUE(m.Crop);
    EXPECT_TRUE(m.Crop->Enabled);
    EXPECT_DOUBLE_EQ(static_cast<double>(m.Crop->TopPercent), 10);
    EXPECT_DOUBLE_EQ(static_cast<double>(m.Crop->RightPercent), 10.1);
    EXPECT_DOUBLE_EQ(static_cast<double>(m.Crop->LeftPercent), 0);
    ASSERT_TRUE(m.Watermark);
    EXPECT_TRUE(m.Watermark->Enabled);
    EXPECT_EQ(m.Watermark->Text, "Zentrava");
    EXPECT_EQ(m.Watermark->LeftPercent, 10);
    EXPECT_EQ(m.Watermark->TopPercent, 80);
    EXPECT_EQ(m.Watermark->FontName, "DejaVu Sans");
    EXPECT_EQ(m.Watermark->FontSize, 20);
    EXPECT_EQ(m.Watermark->FontColor, 0x0000FFu);
    EXPECT_EQ(m.Watermark->FontStyle, fsBold);
    // The records carry them.
    EXPECT_EQ(item_.InputOptions().StartTime, 2 * kSecond);
    EXPECT_EQ(item_.OutputOptions().CropTop, 48);
    EXPECT_TRUE(item_.OutputOptions().VideoOutputHook);
}

TEST_F(Editor, ResetThenFinishLeavesNoCrop) {
    ASSERT_TRUE(item_.SetCrop(10, 10, 10, 10));
    auto e = Open(1);
    EXPECT_EQ(e->Page(), 1);
    EXPECT_EQ(e->MarginText(TEffectEditor::mgTop), "10");
    EXPECT_EQ(e->Box().Box(), (TCropRect{34, 26, 276, 208}));
    EXPECT_TRUE(e->CropCanApply());
    e->MarCancelClick();
    EXPECT_FALSE(item_.Info().Crop);
    EXPECT_EQ(e->MarginText(TEffectEditor::mgLeft), "0%");
    EXPECT_EQ(e->Box().Box(), (TCropRect{0, 0, 345, 260}));
    EXPECT_EQ(e->Box().TopMask(), 0);
    EXPECT_FALSE(e->CropCanApply());
    e->FinishClick();
    EXPECT_FALSE(item_.Info().Crop);

    // Without the reset 完成 keeps it.
    auto again = Open(1);
    again->FinishClick();
    EXPECT_FALSE(item_.Info().Crop);
    ASSERT_TRUE(item_.SetCrop(10, 10, 10, 10));
    auto kept = Open(1);
    kept->FinishClick();
    ASSERT_TRUE(item_.Info().Crop);
    EXPECT_DOUBLE_EQ(static_cast<double>(item_.Info().Crop->BottomPercent), 10);
}

TEST_F(Editor, AClipNeverAppliedOpensUnmarkedWhileCropAndWatermarkShow) {
    item_.Info().Clip = std::make_unique<TDurationEft>();
    item_.Info().Clip->StartPos = 100;
    item_.Info().Clip->EndPos = 300;
    item_.Info().Clip->StartTime = 1 * kSecond;
    item_.Info().Clip->Duration = 2 * kSecond;
    ASSERT_TRUE(item_.SetCrop(0, 10, 0, 0));
    TWarterMarkEft wm;
    wm.Text = "水印";
    wm.LeftPercent = 50;
    wm.TopPercent = 20;
    wm.FontName = "DejaVu Serif";
    wm.FontSize = 14;
    wm.FontColor = 0x00FF00;
    wm.FontStyle = fsItalic;
    ASSERT_TRUE(item_.SetWatermark(wm));

    auto e = Open(2);
    EXPECT_EQ(e->Bar().SelStart(), 0);
    EXPECT_EQ(e->Bar().SelEnd(), 0);
    EXPECT_EQ(e->Marks().StartText(), "00:00:00");
    EXPECT_EQ(e->Marks().EndText(), "00:00:00");
    EXPECT_FALSE(e->Marks().CanApply());
    EXPECT_EQ(e->Box().Box(), (TCropRect{0, 26, 345, 234}));
    EXPECT_EQ(e->Box().TopMask(), 26);
    EXPECT_EQ(e->MarginText(TEffectEditor::mgTop), "10");
    const TWatermarkPage& p = e->Watermark();
    EXPECT_TRUE(p.Allowed);
    EXPECT_EQ(p.Text, "水印");
    EXPECT_EQ(p.LabelText, "水印");
    EXPECT_EQ(p.Left, 50);
    EXPECT_EQ(p.Top, 20);
    EXPECT_TRUE(p.CanApply);
    // Placed in the crop box: trunc(50% of 345) right of its left, trunc(20% of 234) below its top.
    EXPECT_EQ(p.LabelLeft, 172);
    EXPECT_EQ(p.LabelTop, 26 + 46);
    ASSERT_TRUE(p.LabelFont);
    EXPECT_EQ(*p.LabelFont, (TWmFont{"DejaVu Serif", 14, 0x00FF00, fsItalic}));
    EXPECT_EQ(e->FontDialogStart(), p.LabelFont);

    // An applied clip shows its marks, and marking one end keeps the other.
    item_.Info().Clip->Enabled = true;
    auto applied = Open(0);
    EXPECT_EQ(applied->Bar().SelStart(), 100);
    EXPECT_EQ(applied->Bar().SelEnd(), 300);
    EXPECT_EQ(applied->Marks().StartText(), "00:00:01");
    EXPECT_EQ(applied->Marks().EndText(), "00:00:03");
    applied->BarChanged(478);
    applied->SetEndClick();
    applied->DuraOKClick();
    EXPECT_EQ(item_.Info().Clip->StartTime, 1 * kSecond);
    EXPECT_EQ(item_.Info().Clip->Duration, 3 * kSecond);
}

TEST_F(Editor, NoCurrentItemGivesAnEmptyEditor) {
    TEffectEditor e(nullptr, 1);
    e.Show();
    const TEditorControls& c = e.Controls();
    EXPECT_FALSE(c.Bar || c.PlayPause || c.Stop || c.SetBegin || c.SetEnd || c.Silent || c.Volume);
    EXPECT_FALSE(c.CanPlayVisible);
    EXPECT_EQ(e.TimeText(), "00:00:00");
    EXPECT_EQ(e.DurationText(), "00:00:00");
    EXPECT_EQ(e.MarginText(TEffectEditor::mgTop), "0");
    EXPECT_EQ(e.Box().Box(), (TCropRect{0, 0, 345, 260}));
    EXPECT_TRUE(e.Watermark().Allowed);
    EXPECT_EQ(e.Watermark().LabelText, "示例水印文字");
    // Every action is harmless.
    e.PlayPauseClick();
    e.SetBeginClick();
    e.SetEndClick();
    e.WMTextChanged("abc");
    e.FinishClick();
    e.ClearAllClick();
    e.Close();
    EXPECT_EQ(e.Item(), nullptr);
}

TEST_F(Editor, WatermarkPageRules) {
    auto e = Open(2);
    const TWatermarkPage& p = e->Watermark();
    EXPECT_TRUE(p.Allowed) << "ticked at creation";
    EXPECT_FALSE(p.PositionEnabled);
    EXPECT_FALSE(p.CanApply);
    e->WMTextChanged("   ");
    EXPECT_FALSE(p.CanApply) << "a blank text";
    EXPECT_EQ(p.LabelText, "示例水印文字");
    e->WMTextChanged(" Hi ");
    EXPECT_TRUE(p.CanApply);
    EXPECT_TRUE(p.PositionEnabled);
    EXPECT_EQ(p.LabelText, " Hi ");
    EXPECT_EQ(e->WRTopChanged(""), "0") << "an empty spin edit shows 0";
    EXPECT_EQ(e->WRLeftChanged("40"), "40");
    EXPECT_EQ(p.LabelLeft, 138);  // trunc(0.4 * 345)
    EXPECT_EQ(p.LabelTop, 0);
    // Moving the crop box places the label again inside it.
    Drag(*e, 1, 1, 52, 42);  // top-left corner to (50, 40)
    EXPECT_EQ(e->Box().Box(), (TCropRect{50, 40, 295, 220}));
    EXPECT_EQ(p.LabelLeft, 50 + 118);  // trunc(0.4 * 295)
    EXPECT_EQ(p.LabelTop, 40);
    EXPECT_EQ(e->FontDialogStart(), p.LabelFont) << "the dialog starts at the sample's font";
    e->AllowWMClick(false);
    EXPECT_FALSE(p.Allowed);
    // 应用 ticks the box again and takes the text and the position; the
    // item's own font stays when none was chosen.
    e->WMOKClick();
    EXPECT_TRUE(p.Allowed);
    ASSERT_TRUE(item_.Info().Watermark);
    EXPECT_EQ(item_.Info().Watermark->Text, " Hi ");
    EXPECT_EQ(item_.Info().Watermark->LeftPercent, 40);
    EXPECT_TRUE(item_.Info().Watermark->FontName.empty());

    e->WMCancelClick();
    EXPECT_FALSE(item_.Info().Watermark);
    EXPECT_FALSE(p.Allowed);
    EXPECT_TRUE(p.Text.empty());
    EXPECT_EQ(p.LabelText, "示例水印文字");
    EXPECT_EQ(*p.LabelFont, (TWmFont{"Microsoft Sans Serif", 9, 0xFFFFFF, 0}));
    EXPECT_EQ(p.Left, 0);
    EXPECT_FALSE(p.CanApply);
    // A font chosen here is where the dialog starts next.
    const TWmFont serif{"DejaVu Serif", 18, 0x00FF00, fsBold};
    e->FontChosen(serif);
    EXPECT_EQ(e->FontDialogStart(), serif);
}

TEST_F(Editor, ClearAllDropsEveryEffect) {
    ASSERT_TRUE(item_.SetClip(1 * kSecond, 2 * kSecond));
    ASSERT_TRUE(item_.SetCrop(5, 5, 5, 5));
    TWarterMarkEft wm;
    wm.Text = "x";
    ASSERT_TRUE(item_.SetWatermark(wm));
    auto e = Open();
    e->ClearAllClick();
    e->FinishClick();
    EXPECT_FALSE(item_.Info().Clip);
    EXPECT_FALSE(item_.Info().Crop);
    EXPECT_FALSE(item_.Info().Watermark);
    EXPECT_EQ(e->Marks().StartText(), "00:00:00");
    EXPECT_FALSE(e->Marks().CanApply());
}

TEST_F(Editor, PlayerButtonsWithoutAPlayback) {
    // Playing never started (no player): the controls stay as they were made.
    auto e = Open();
    EXPECT_TRUE(e->Controls().PlayPause);
    EXPECT_FALSE(e->Controls().Stop);
    e->PlayerPosition(6 * kSecond);  // the duration's last second: the end
    const TEditorControls& c = e->Controls();
    EXPECT_TRUE(c.CanPlayVisible);
    EXPECT_EQ(c.PlayPausePicture, 2);
    EXPECT_FALSE(c.Bar || c.Stop || c.SetBegin || c.SetEnd || c.Silent || c.Volume);
    EXPECT_TRUE(c.PlayPause);
    EXPECT_EQ(e->Bar().Position(), 0);
    e->SilentClick();
    EXPECT_TRUE(e->Muted());
    EXPECT_EQ(c.SilentPicture, 4);
    EXPECT_FALSE(c.Volume);
    e->SilentClick();
    EXPECT_EQ(c.SilentPicture, 5);
    EXPECT_TRUE(c.Volume);
    e->VolumeChange(500);
    EXPECT_EQ(e->Volume(), 128);
}

TEST_F(Editor, MarksSurviveAReplayAndAnAppliedClipShowsThemAgain) {
    auto e = Open();
    e->BarChanged(120);  // 1 s
    e->SetBeginClick();
    e->BarChanged(478);  // 4 s
    e->SetEndClick();
    // The file is played again before the clip is applied.
    e->FileOpened(6 * kSecond);
    EXPECT_EQ(e->Bar().SelStart(), 120);
    EXPECT_EQ(e->Bar().SelEnd(), 478);
    EXPECT_EQ(e->Marks().StartText(), "00:00:01");
    EXPECT_EQ(e->Marks().EndText(), "00:00:04");
    ASSERT_TRUE(e->Marks().CanApply());
    e->DuraOKClick();
    e->FinishClick();
    e->Close();
    // Opened again: the applied clip's marks are on the bar.
    auto again = Open();
    EXPECT_EQ(again->Bar().SelStart(), 120);
    EXPECT_EQ(again->Bar().SelEnd(), 478);
    EXPECT_EQ(again->Marks().StartText(), "00:00:01");
    EXPECT_EQ(again->Marks().EndText(), "00:00:04");
}

TEST_F(Editor, AFileOfUnknownLengthPlaysUntilThePlayerEnds) {
    TEffectEditor e(&item_, 0);
    e.FileOpened(-1);  // a raw stream: no duration
    e.Show();
    EXPECT_FALSE(e.Controls().CanPlayVisible);
    for (int64_t t : {int64_t(0), 2 * kSecond, 7 * kSecond}) {
        e.PlayerPosition(t);
        EXPECT_FALSE(e.Controls().CanPlayVisible) << t;
    }
    e.PlayerEnded();
    EXPECT_TRUE(e.Controls().CanPlayVisible);
    EXPECT_EQ(e.Controls().PlayPausePicture, 2);
    // A file of known length ends by its time, not twice.
    auto known = Open();
    known->PlayerEnded();
    EXPECT_FALSE(known->Controls().CanPlayVisible);
}

TEST(ClipMarks, TypedTimes) {
    struct Case {
        const char* text;
        bool ok;
        int64_t t;
    } cases[] = {
        {"00:01:05.250", true, 65'250'000},
        {"00:00:03", true, 3'000'000},
        {" 01:00:00.5 ", true, 3'600'500'000},
        {"0:00:07.04", true, 7'040'000},
        {"00:60:00", false, 0},
        {"00:00:61", false, 0},
        {"1:2:3", false, 0},
        {"00:00:01.2345", false, 0},
        {"00:00:01.", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"-00:00:01", false, 0},
        {"00:00:01,5", false, 0},
    };
    for (const Case& c : cases) {
        int64_t t = -1;
        EXPECT_EQ(TClipMarks::ParseTime(c.text, t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t, c.t) << c.text;
        }
    }
    EXPECT_EQ(TClipMarks::PreciseText(65'250'999), "00:01:05.250");
    EXPECT_EQ(TClipMarks::PreciseText(0), "00:00:00.000");
}

TEST_F(Editor, TypedClipTimesAreCheckedAgainstTheLength) {
    auto e = Open();
    EXPECT_EQ(e->TypeBegin("00:00:01.500"), "");
    EXPECT_EQ(e->TypeEnd("00:00:04.250"), "");
    EXPECT_EQ(e->Marks().Begin(), 1'500'000);
    EXPECT_EQ(e->Marks().End(), 4'250'000);
    EXPECT_EQ(e->BeginField(), "00:00:01.500");
    EXPECT_EQ(e->EndField(), "00:00:04.250");
    EXPECT_TRUE(e->Marks().CanApply());
    EXPECT_EQ(e->Bar().SelStart(), 179);  // 1.5 s of 6 s on 717 steps, nearest
    EXPECT_EQ(e->Bar().SelEnd(), 508);
    // Wrong text and a time past the end are refused with a message; the marks stay.
    EXPECT_NE(e->TypeBegin("1:5"), "");
    EXPECT_NE(e->TypeEnd("00:00:06.001"), "");
    EXPECT_EQ(e->TypeEnd("00:00:06.000"), "");  // the very end is a time of the file
    EXPECT_EQ(e->Marks().Begin(), 1'500'000);
    e->DuraOKClick();
    ASSERT_TRUE(item_.Info().Clip);
    EXPECT_TRUE(item_.Info().Clip->Enabled);
    EXPECT_EQ(item_.Info().Clip->StartTime, 1'500'000);
    EXPECT_EQ(item_.Info().Clip->Duration, 4'500'000);
}

TEST_F(Editor, TheCropBoxAndMasksLieOnTheShownPicture) {
    struct Case {
        const char* size;
        TCropRect picture;  // letter-boxed in the 345 x 260 panel
    } cases[] = {
        {"1920x1080", {0, 33, 345, 194}},  // 16:9: bars above and below
        {"1080x1920", {99, 0, 146, 260}},  // portrait: bars left and right
        {"640x480", {0, 0, 345, 260}},     // 4:3: a bar under 1 % is not kept
    };
    for (const Case& c : cases) {
        item_.Info().VideoSizeText = c.size;
        ASSERT_TRUE(item_.SetCrop(10, 14.2L, 10, 0));
        auto e = Open(1);
        EXPECT_EQ(e->PictureRect(), c.picture) << c.size;
        // The masks are shares of the picture, so they cover what the output loses.
        const TCropBox& b = e->Box();
        EXPECT_EQ(b.PanelWidth(), c.picture.Width) << c.size;
        EXPECT_EQ(b.PanelHeight(), c.picture.Height) << c.size;
        EXPECT_NEAR(double(b.TopMask()) / c.picture.Height, 0.142, 0.01) << c.size;
        EXPECT_NEAR(double(b.LeftMask()) / c.picture.Width, 0.10, 0.01) << c.size;
        EXPECT_NEAR(double(b.RightMask()) / c.picture.Width, 0.10, 0.01) << c.size;
        EXPECT_EQ(b.BottomMask(), 0) << c.size;
        // A drag past the picture's corner stops at it (the frame's inset beyond).
        Drag(*e, 1, 1, -80, -80);
        EXPECT_GE(e->Box().Box().Left, -TCropBox::kInset) << c.size;
        EXPECT_GE(e->Box().Box().Top, -TCropBox::kInset) << c.size;
        EXPECT_EQ(e->Box().TopMask(), 0) << c.size;
        EXPECT_EQ(e->Box().LeftMask(), 0) << c.size;
        e->Close();
    }
    // The player's upright size wins over the item's text, keeping the percentages.
    item_.Info().VideoSizeText = "1920x1080";
    ASSERT_TRUE(item_.SetCrop(0, 10, 0, 0));
    auto e = Open(1);
    e->SetPictureSize(1080, 1920);
    EXPECT_EQ(e->PictureRect(), (TCropRect{99, 0, 146, 260}));
    EXPECT_NEAR(e->Box().TopPercent(), 10.0L, 0.5L);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST_F(Editor, TimeLabelsGoBackToZeroOnStopAndOnClose) {
    auto e = Open();
    e->PlayerPosition(2 * kSecond);
    EXPECT_EQ(e->TimeText(), "00:00:02");
    EXPECT_EQ(e->DurationText(), "00:00:06");
    e->StopClick();
    EXPECT_EQ(e->TimeText(), "00:00:00");
    EXPECT_EQ(e->DurationText(), "00:00:00");
    // Played again, then the end of the file: no time of it stays.
    e->FileOpened(6 * kSecond);
    EXPECT_EQ(e->DurationText(), "00:00:06");
    e->PlayerPosition(6 * kSecond);
    EXPECT_EQ(e->TimeText(), "00:00:00");
    EXPECT_EQ(e->DurationText(), "00:00:00");
    e->FileOpened(6 * kSecond);
    e->PlayerPosition(3 * kSecond);
    e->Close();
    EXPECT_EQ(e->TimeText(), "00:00:00");
    EXPECT_EQ(e->DurationText(), "00:00:00");
}

TEST(EditorPicture, AnAnamorphicPictureIsShownAtItsDisplayAspect) {
    const struct {
        int width, height;
        double sar;
        TCropRect shown;
    } cases[] = {
        {720, 576, 64.0 / 45, {0, 33, 345, 194}},  // 16:9 PAL DVD
        {720, 576, 16.0 / 15, {0, 0, 345, 260}},   // 4:3 PAL DVD
        {720, 480, 32.0 / 27, {0, 33, 345, 194}},  // 16:9 NTSC DVD
        {1440, 1080, 4.0 / 3, {0, 33, 345, 194}},  // HDV
        {720, 576, 1.0, {10, 0, 325, 260}},        // square pixels: 5:4
    };
    for (const auto& c : cases)
        EXPECT_EQ(TEffectEditor::FitPicture(c.width, c.height, c.sar), c.shown)
            << c.width << "x" << c.height << " " << c.sar;
}

TEST_F(Editor, TheCropOfAnAnamorphicSourceLiesOnItsDisplayedPicture) {
    item_.Info().VideoSizeText = "720x576";
    ASSERT_TRUE(item_.SetCrop(10, 10, 10, 10));
    auto e = Open(1);
    EXPECT_EQ(e->PictureRect(), (TCropRect{10, 0, 325, 260})) << "square pixels first";
    e->SetPixelAspect(64, 45);
    EXPECT_EQ(e->PictureRect(), (TCropRect{0, 33, 345, 194}));
    const TCropBox& b = e->Box();
    EXPECT_EQ(b.PanelWidth(), 345);
    EXPECT_EQ(b.PanelHeight(), 194);
    // The masks keep their shares of the shown picture: what the output loses.
    EXPECT_NEAR(double(b.TopMask()) / 194, 0.10, 0.01);
    EXPECT_NEAR(double(b.BottomMask()) / 194, 0.10, 0.01);
    EXPECT_NEAR(double(b.LeftMask()) / 345, 0.10, 0.01);
    EXPECT_NEAR(double(b.RightMask()) / 345, 0.10, 0.01);
    // The player's upright size keeps the aspect.
    e->SetPictureSize(720, 576);
    EXPECT_EQ(e->PictureRect(), (TCropRect{0, 33, 345, 194}));
}

TEST_F(Editor, TheWatermarkSampleHasTheOutputFramesScaleOverTheShownPicture) {
    auto e = Open(2);
    e->WMTextChanged("ZV");
    e->WRLeftChanged("50");
    e->WRTopChanged("25");
    // The output keeps the source's 640x480: the frame is the shown picture.
    TWatermarkSample s = e->Sample();
    EXPECT_EQ(s.Watermark.Text, "ZV");
    EXPECT_TRUE(s.Watermark.FontName.empty()) << "no font: the output's own";
    EXPECT_EQ(s.FrameWidth, 640);
    EXPECT_EQ(s.FrameHeight, 480);
    EXPECT_DOUBLE_EQ(s.ScaleX, 345.0 / 640);
    EXPECT_DOUBLE_EQ(s.ScaleY, 260.0 / 480);
    EXPECT_DOUBLE_EQ(s.Left(), 320 * 345.0 / 640);  // the output's x = 320
    EXPECT_DOUBLE_EQ(s.Top(), 120 * 260.0 / 480);

    // A larger output frame makes the letters smaller on the picture.
    item_.Info().FrameSize = "1280x960";
    s = e->Sample();
    EXPECT_EQ(s.FrameWidth, 1280);
    EXPECT_DOUBLE_EQ(s.ScaleX, 345.0 / 1280);
    EXPECT_DOUBLE_EQ(s.Left(), 640 * 345.0 / 1280);

    // Letter-boxed into 16:9: the frame reaches past the picture at the sides.
    item_.Info().FrameSize = "1280x720";
    item_.Info().Zoom = "letterbox";
    s = e->Sample();
    EXPECT_EQ(s.FrameWidth, 1280);
    EXPECT_EQ(s.FrameHeight, 720);
    EXPECT_DOUBLE_EQ(s.ScaleX, 345.0 / 960);  // the picture is 960 of its pixels wide
    EXPECT_DOUBLE_EQ(s.ScaleY, 260.0 / 720);
    EXPECT_DOUBLE_EQ(s.FrameLeft, -160 * 345.0 / 960);
    EXPECT_DOUBLE_EQ(s.FrameTop, 0);
    item_.Info().Zoom.clear();
    item_.Info().FrameSize.clear();

    // A crop: the output's frame is what the box keeps, the text placed on it.
    Drag(*e, 1, 1, 71, 54);  // the box's corner to (69, 52): 20 % off the left and top
    const TCropBox& b = e->Box();
    ASSERT_EQ(b.LeftMask(), 69);
    ASSERT_EQ(b.TopMask(), 52);
    s = e->Sample();
    EXPECT_EQ(s.FrameWidth, 640) << "scaled back to the source's size";
    EXPECT_DOUBLE_EQ(s.ScaleX, (345.0 - 69) / 640);
    EXPECT_DOUBLE_EQ(s.ScaleY, (260.0 - 52) / 480);
    EXPECT_DOUBLE_EQ(s.Left(), 69 + 320 * (345.0 - 69) / 640);
    EXPECT_DOUBLE_EQ(s.Top(), 52 + 120 * (260.0 - 52) / 480);

    // The font chosen here is the one the output will use.
    e->FontChosen(TWmFont{"DejaVu Serif", 30, 0x0000FF, fsBold});
    s = e->Sample();
    EXPECT_EQ(s.Watermark.FontName, "DejaVu Serif");
    EXPECT_EQ(s.Watermark.FontSize, 30);
    EXPECT_EQ(s.Watermark.FontColor, 0x0000FFu);
}

}  // namespace
}  // namespace zv
