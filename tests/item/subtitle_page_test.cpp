// The effects editor's subtitle page: choosing a file or a source track, burn
// or keep and the text's size; "应用" and "重置字幕" on the item; the burnt
// look drawn for the time the preview shows; the filter text's escaping.
#include "item/subtitle_page.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "item/effect_editor.h"
#include "item/media_item.h"
#include "probe/probe.h"
#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv {
namespace {

// The page opens its look on a worker and gets it through the main-thread
// queue: this waits for the hand-over, then shows time t.
void WaitOpened(TSubtitlePage& page) {
    for (int i = 0; i < 30000 && page.Opening(); ++i) {
        if (PumpMainThread() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(page.Opening());
}
bool ShowTime(TSubtitlePage& page, int64_t t, bool force = false) {
    WaitOpened(page);
    return page.ShowTime(t, force);
}

class SubtitlePage : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        test::LoadLibraries();
        test::MediaSpec spec = test::VideoAudio(3.0, "mpeg4", "mp2");
        spec.video->width = 640;
        spec.video->height = 360;
        test::SubtitleSpec text;
        text.codec = "subrip";
        test::SubtitleSpec pictures;
        pictures.width = 640;
        pictures.height = 360;
        spec.subtitles = {text, pictures};
        path_ = test::MakeMedia(dir_.file("source.mkv"), spec);
        ASSERT_TRUE(probe_.OpenMedia(path_)) << probe_.LastErrMsg();
        item_.FillFromProbe(&probe_, nullptr, TThumbnail::None);
        srt_ = test::MakeTextFile(dir_.file("中文.srt"),
                                  "1\n00:00:01,000 --> 00:00:02,000\n你好世界，字幕\n");
    }
    test::TempDir dir_;
    std::string path_, srt_;
    TFFDecoder probe_;
    TMediaItem item_;
};

TEST_F(SubtitlePage, ListsTheSourcesTracksWithTheirKind) {
    TSubtitlePage page(&item_);
    page.Load();
    ASSERT_EQ(page.Tracks().size(), 2u);
    EXPECT_EQ(page.Tracks()[0].Number, 1);
    EXPECT_TRUE(page.Tracks()[0].Text);
    EXPECT_NE(page.Tracks()[0].Label.find("subrip"), std::string::npos);
    EXPECT_FALSE(page.Tracks()[1].Text);
    EXPECT_NE(page.Tracks()[1].Label.find("dvd_subtitle"), std::string::npos);
    EXPECT_EQ(page.Choice(), TSubtitlePage::scNone);
    EXPECT_FALSE(page.CanApply());
    EXPECT_EQ(page.Look(), nullptr);
}

TEST_F(SubtitlePage, AFileBurntIsAppliedAndPreviewedWhileItIsDue) {
    TSubtitlePage page(&item_);
    page.Load();
    ASSERT_TRUE(page.ChooseFile(srt_)) << page.Message();
    page.SetFontSize(30);
    EXPECT_TRUE(page.CanApply());
    EXPECT_TRUE(page.Previewed());
    int w = 0, h = 0;
    page.OutputSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);

    EXPECT_TRUE(ShowTime(page, 500'000));
    ASSERT_NE(page.Look(), nullptr);
    EXPECT_TRUE(page.Look()->Blank());
    EXPECT_TRUE(ShowTime(page, 1'500'000));
    EXPECT_FALSE(page.Look()->Blank());
    // Within a step of the last drawing the look stays.
    EXPECT_FALSE(ShowTime(page, 1'510'000));
    EXPECT_EQ(page.Look()->Time(), 1'500'000);

    // Nothing reaches the item before "应用".
    EXPECT_TRUE(item_.Info().Subtitles.File.empty());
    page.OKClick();
    EXPECT_EQ(item_.Info().Subtitles.File, srt_);
    EXPECT_TRUE(item_.Info().Subtitles.BurnFile);
    EXPECT_EQ(item_.Info().Subtitles.FontSize, 30);
    EXPECT_FALSE(page.CanApply());
    EXPECT_EQ(item_.OutputOptions().SubtitleFile, srt_);
    // The detail window names it.
    EXPECT_NE(ItemDetailText(item_).find("字幕: 烧录 中文.srt (字号 30 像素)"), std::string::npos)
        << ItemDetailText(item_);

    // Shown again, the page has the item's choice.
    TSubtitlePage again(&item_);
    again.Load();
    EXPECT_EQ(again.Choice(), TSubtitlePage::scFile);
    EXPECT_EQ(again.File(), srt_);
    EXPECT_EQ(again.FontSize(), 30);
    EXPECT_TRUE(again.Burn());

    again.CancelClick();
    EXPECT_FALSE(item_.Info().Subtitles.Active());
    EXPECT_EQ(again.Choice(), TSubtitlePage::scNone);
    EXPECT_EQ(again.Look(), nullptr);
}

TEST_F(SubtitlePage, TheSizeChosenIsTheTextsHeightOnTheOutputPicture) {
    // The letters' height follows the size in pixels of the output picture.
    auto letters = [&](int size) {
        TSubtitlePage page(&item_);
        page.Load();
        EXPECT_TRUE(page.ChooseFile(srt_));
        page.SetFontSize(size);
        ShowTime(page, 1'500'000, true);
        const TBitmap* b = page.Look() ? page.Look()->Picture() : nullptr;
        int first = -1, last = -1;
        for (int y = 0; b && y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x)
                if (b->Data()[static_cast<size_t>(y) * b->Stride() + x * 4 + 3] > 128) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        return first < 0 ? 0 : last - first + 1;
    };
    const int small = letters(20), big = letters(60);
    EXPECT_GT(small, 10);
    EXPECT_LT(small, 30);
    EXPECT_GT(big, small * 2);
    EXPECT_LT(big, 80);
}

TEST_F(SubtitlePage, ASourceTrackIsBurntOrKept) {
    TSubtitlePage page(&item_);
    page.Load();
    page.ChooseTrack(1);
    EXPECT_TRUE(page.Previewed());
    EXPECT_TRUE(ShowTime(page, 400'000));  // the fixture's first event: 0.2 s to 0.7 s
    ASSERT_NE(page.Look(), nullptr);
    EXPECT_FALSE(page.Look()->Blank());
    EXPECT_TRUE(ShowTime(page, 900'000));
    EXPECT_TRUE(page.Look()->Blank());
    page.OKClick();
    EXPECT_EQ(item_.Info().Subtitles.Source, TSubtitleTracks::kBurnOne);
    EXPECT_EQ(item_.Info().Subtitles.Track, 1);

    // Kept: nothing drawn on the picture, the page says where it goes.
    page.SetBurn(false);
    EXPECT_FALSE(page.Previewed());
    EXPECT_EQ(page.Look(), nullptr);
    EXPECT_FALSE(page.Message().empty());
    page.OKClick();
    EXPECT_EQ(item_.Info().Subtitles.Source, TSubtitleTracks::kKeepOne);
    EXPECT_EQ(item_.Info().Subtitles.FontSize, 0);

    // A picture track: its bitmaps scaled from their canvas onto the output picture.
    page.SetBurn(true);
    page.ChooseTrack(2);
    EXPECT_TRUE(page.Previewed());
    EXPECT_FALSE(page.Message().empty());
    EXPECT_TRUE(ShowTime(page, 1'400'000));  // the second event: 1.2 s to 1.7 s
    ASSERT_NE(page.Look(), nullptr) << page.Message();
    EXPECT_FALSE(page.Look()->Blank());
    EXPECT_EQ(page.Look()->Width(), 640);
    EXPECT_TRUE(ShowTime(page, 1'900'000));
    EXPECT_TRUE(page.Look()->Blank());
    EXPECT_TRUE(ShowTime(page, 400'000));  // back again, as a seek does
    EXPECT_FALSE(page.Look()->Blank());
    page.OKClick();
    EXPECT_EQ(item_.Info().Subtitles.Source, TSubtitleTracks::kBurnOne);
    EXPECT_EQ(item_.Info().Subtitles.Track, 2);
    page.ChooseTrack(3);  // no such track: the choice stays
    EXPECT_EQ(page.Track(), 2);
    // The file replaces the track: one text burnt at a time.
    ASSERT_TRUE(page.ChooseFile(srt_));
    page.OKClick();
    EXPECT_EQ(item_.Info().Subtitles.File, srt_);
    EXPECT_EQ(item_.Info().Subtitles.Source, TSubtitleTracks::kDefault);
}

TEST_F(SubtitlePage, FilesThatAreNoSubtitlesAreRefused) {
    TSubtitlePage page(&item_);
    page.Load();
    test::MakeTextFile(dir_.file("notes.txt"), "1\n00:00:01,000 --> 00:00:02,000\nx\n");
    test::MakeTextFile(dir_.file("empty.srt"), "");
    test::MakeTextFile(dir_.file("prose.srt"), "Just a letter, no times in it.\n");
    test::MakeRandomBytesFile(dir_.file("bad.srt"), 4096);
    const std::string cases[] = {dir_.file("missing.srt"), path_,
                                 dir_.file("notes.txt"),   dir_.file("empty.srt"),
                                 dir_.file("prose.srt"),   dir_.file("bad.srt")};
    for (const std::string& c : cases) {
        EXPECT_FALSE(page.ChooseFile(c)) << c;
        EXPECT_FALSE(page.Message().empty()) << c;
        EXPECT_EQ(page.Choice(), TSubtitlePage::scNone) << c;
        EXPECT_EQ(page.Look(), nullptr) << c;
    }
    // The next good choice clears the refusal.
    ASSERT_TRUE(page.ChooseFile(srt_));
    EXPECT_EQ(page.Message().find("无法"), std::string::npos) << page.Message();
}

TEST_F(SubtitlePage, TheEditorAppliesAndClearsThePageWithTheOthers) {
    TEffectEditor editor(&item_, TEffectEditor::pgSubtitle);
    EXPECT_EQ(editor.Page(), TEffectEditor::pgSubtitle);
    editor.Show();
    ASSERT_TRUE(editor.Subtitles().ChooseFile(srt_));
    editor.FinishClick();
    EXPECT_EQ(item_.Info().Subtitles.File, srt_);
    editor.ClearAllClick();
    EXPECT_FALSE(item_.Info().Subtitles.Active());
}

TEST_F(SubtitlePage, GbkAndNamesWithTheGraphsSpecialsLookLikeTheUtf8File) {
    // The same text in GBK under a name full of the filter graph's specials.
    const std::string gbk = test::MakeTextFile(
        dir_.file("it's [1];a:b,c.srt"),
        "1\n00:00:01,000 --> 00:00:02,000\n\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7\xa3\xac\xd7\xd6"
        "\xc4\xbb\n");
    TSubtitlePage utf8(&item_), other(&item_);
    utf8.Load();
    other.Load();
    ASSERT_TRUE(utf8.ChooseFile(srt_)) << utf8.Message();
    ASSERT_TRUE(other.ChooseFile(gbk)) << other.Message();
    EXPECT_NE(other.Message().find("GB"), std::string::npos) << other.Message();
    ShowTime(utf8, 1'500'000);
    ShowTime(other, 1'500'000);
    ASSERT_NE(utf8.Look(), nullptr);
    ASSERT_NE(other.Look(), nullptr);
    EXPECT_FALSE(utf8.Look()->Blank());
    const TBitmap& a = *utf8.Look()->Picture();
    const TBitmap& b = *other.Look()->Picture();
    ASSERT_EQ(a.Height(), b.Height());
    for (int y = 0; y < a.Height(); ++y)
        ASSERT_EQ(std::memcmp(a.Data() + static_cast<size_t>(y) * a.Stride(),
                              b.Data() + static_cast<size_t>(y) * b.Stride(),
                              static_cast<size_t>(a.Width()) * 4),
                  0)
            << "row " << y;
}

TEST_F(SubtitlePage, ASourceNamedWithTheGraphsSpecialsShowsItsTrack) {
    test::MediaSpec spec = test::VideoAudio(2.0, "mpeg4", "mp2");
    test::SubtitleSpec text;
    text.codec = "subrip";
    spec.subtitles = {text};
    const std::string odd = test::MakeMedia(dir_.file("a:b,c's [1];x.mkv"), spec);
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(odd)) << probe.LastErrMsg();
    TMediaItem item;
    item.FillFromProbe(&probe, nullptr, TThumbnail::None);
    TSubtitlePage page(&item);
    page.Load();
    page.ChooseTrack(1);
    ShowTime(page, 400'000);
    ASSERT_NE(page.Look(), nullptr) << page.Message();
    EXPECT_FALSE(page.Look()->Blank());
}

TEST_F(SubtitlePage, TheLookIsSizedForTheCropShownAndThenTheApplied) {
    TSubtitlePage page(&item_);
    page.Load();
    ASSERT_TRUE(page.ChooseFile(srt_));
    ShowTime(page, 1'500'000);
    ASSERT_NE(page.Look(), nullptr);
    EXPECT_EQ(page.Look()->Height(), 360);
    // The editor's box cuts a quarter off the top: 90 lines (even) fewer.
    EXPECT_TRUE(page.SetShownCrop(0, 25, 0, 0));
    WaitOpened(page);
    int w = 0, h = 0;
    page.OutputSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 270);
    ASSERT_NE(page.Look(), nullptr);
    EXPECT_EQ(page.Look()->Height(), 270);
    EXPECT_FALSE(page.Look()->Blank());
    EXPECT_FALSE(page.SetShownCrop(0, 25, 0, 0));  // the same crop: nothing to draw
    // A frame size of the profile's keeps the look's size whatever the crop.
    ASSERT_TRUE(item_.SetFrameSize("320x240")) << item_.LastError();
    page.OutputSize(w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // Without a shown crop, the item's applied one counts (10 % of 360: 36 lines each).
    TSubtitlePage fresh(&item_);
    ASSERT_TRUE(item_.SetFrameSize(kSourceFrameSize)) << item_.LastError();
    ASSERT_TRUE(item_.SetCrop(0, 10, 0, 10)) << item_.LastError();
    fresh.OutputSize(w, h);
    EXPECT_EQ(h, 360 - 36 - 36);
}

TEST_F(SubtitlePage, TheLookOpensOffTheMainThreadAndTheNewestChoiceWins) {
    int ready = 0;
    {
        TSubtitlePage page(&item_);
        page.OnLook = [&] { ++ready; };
        page.Load();
        page.ChooseTrack(1);
        // Choosing returns at once; the look comes with the hand-over.
        EXPECT_TRUE(page.Opening());
        EXPECT_EQ(page.Look(), nullptr);
        // Changed while it opens: the first one is dropped, the newest opened.
        ASSERT_TRUE(page.ChooseFile(srt_));
        page.SetFontSize(60);
        page.ShowTime(1'500'000);  // remembered for the look to come
        WaitOpened(page);
        ASSERT_NE(page.Look(), nullptr);
        EXPECT_EQ(page.Look()->Time(), 1'500'000);
        EXPECT_FALSE(page.Look()->Blank());
        EXPECT_EQ(ready, 1);
        // The look is the file's at 60 pixels: its letters are far taller than 20.
        int first = -1, last = -1;
        const TBitmap& b = *page.Look()->Picture();
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                if (b.Data()[static_cast<size_t>(y) * b.Stride() + x * 4 + 3] > 128) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        EXPECT_GT(last - first, 40);

        // A page that goes while its look opens drops the hand-over.
        page.SetFontSize(30);
        EXPECT_TRUE(page.Opening());
    }
    for (int i = 0; i < 200; ++i) PumpMainThread();
    EXPECT_EQ(ready, 1);
}

TEST(SubtitleTracks, ContainersThatTakeATextTrack) {
    test::LoadLibraries();
    const struct {
        const char* ext;
        bool takes;
    } cases[] = {{"mkv", true},  {".MP4", true}, {"mov", true},  {"webm", true},
                 {"avi", false}, {"flv", false}, {"mp3", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(TakesTextSubtitles(c.ext), c.takes) << c.ext;
    EXPECT_TRUE(KeepsAllAudioTracks("MKV"));
    EXPECT_FALSE(KeepsAllAudioTracks("mp4"));
}

TEST_F(SubtitlePage, KeepingInAContainerWithoutTextTracksIsWarnedOf) {
    TSubtitlePage page(&item_);
    page.Load();
    ASSERT_TRUE(page.ChooseFile(srt_));
    page.SetBurn(false);
    ASSERT_TRUE(item_.SetExt("avi")) << item_.LastError();
    EXPECT_NE(page.Message().find("avi"), std::string::npos) << page.Message();
    ASSERT_TRUE(item_.SetExt("mkv")) << item_.LastError();
    EXPECT_EQ(page.Message().find("不能"), std::string::npos) << page.Message();
}

}  // namespace
}  // namespace zv
