// The effects editor's "字幕" page over the main window's current item: a
// subtitle file chosen through the page, its burnt look laid over the playing
// preview on the part of the picture the output keeps while the text is due,
// "应用", keeping it as a track, the source's own tracks and "重置字幕".
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <string>

#include <gtest/gtest.h>

#include "app/subtitle_page_frm.h"
#include "app/video_item_frm.h"
#include "app/video_list_frm.h"
#include "app_fixture.h"
#include "item/media_item.h"
#include "player/player.h"
#include "player/ui/player_view.h"

namespace zv {
namespace {

using test::AppTest;
using test::SpinUntil;

// Rows of the image holding any visible pixel: first and last, -1 when none.
void InkRows(const QImage& image, int& first, int& last) {
    first = last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                if (first < 0) first = y;
                last = y;
                break;
            }
}

class EffectSubtitleTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        auto spec = test::VideoAudio(6.0, "libx264", "aac");
        spec.video->width = 640;
        spec.video->height = 360;
        spec.video->options = {{"g", "25"}};
        test::SubtitleSpec text;
        text.codec = "subrip";
        spec.subtitles = {text};
        source = test::MakeMedia(dir.file("电影.mkv"), spec);
        srt = test::MakeTextFile(dir.file("电影.srt"),
                                 "1\n00:00:02,000 --> 00:00:04,500\n今天天气很好\n");
        window->show();
        AddAndWait({QString::fromStdString(source)}, 1);
        window->List()->Select(window->List()->Row(0)->ItemName(), false, false);
    }
    TMediaItem& Item() { return window->List()->Row(0)->Item(); }
    // Seeks the editor's player and waits for the preview to report a time past t.
    static bool ShowAt(TEffectForm& form, int64_t t) {
        const TTimeBar& bar = form.Editor().Bar();
        if (bar.Duration() <= 0) return false;
        form.strckbrProcess->setValue(static_cast<int>(t * bar.Maximum() / bar.Duration()));
        return SpinUntil(
            [&] {
                const TSubtitleLook* look = form.Editor().Subtitles().Look();
                return look && look->Time() >= t && look->Time() < t + 1'500'000;
            },
            20000);
    }
    std::string source, srt;
};

TEST_F(EffectSubtitleTest, AChosenFileIsPreviewedBurntWhileDueAndApplied) {
    TEffectForm form(&window->Adapter(), &Item(), TEffectEditor::pgSubtitle, window.get());
    form.show();
    ASSERT_TRUE(SpinUntil([&] { return form.Editor().Bar().Duration() > 0; }, 20000));
    TSubtitlePageFrm* page = form.frmSubtitle;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(form.pgcEffects->count(), 4);
    EXPECT_EQ(form.pgcEffects->tabText(3), QString("  字幕  "));
    EXPECT_EQ(form.pgcEffects->currentIndex(), 3);
    EXPECT_TRUE(page->rbSubNone->isChecked());
    EXPECT_FALSE(page->sbtbtnSubOK->isEnabled());
    EXPECT_FALSE(page->editSubSize->isEnabled());
    EXPECT_EQ(page->cbbSubTrack->count(), 1);
    EXPECT_TRUE(page->cbbSubTrack->itemText(0).contains("subrip"));

    page->FileDialog = [&] { return QString::fromStdString(srt); };
    page->btnSubFile->click();
    EXPECT_TRUE(page->rbSubFile->isChecked());
    EXPECT_EQ(page->editSubFile->text(), QString::fromStdString(srt));
    EXPECT_TRUE(page->rbSubBurn->isChecked());
    EXPECT_TRUE(page->sbtbtnSubOK->isEnabled());
    page->editSubSize->setValue(36);

    // Due at 3 s: the look lies over the part of the picture the output keeps,
    // its text in the lower third.
    ASSERT_TRUE(ShowAt(form, 3'000'000));
    ASSERT_TRUE(SpinUntil([&] { return page->Overlay()->isVisible(); }, 5000));
    EXPECT_EQ(page->Overlay()->geometry(), form.pbPreview->geometry());
    const QImage look = page->Overlay()->LookImage();
    EXPECT_EQ(look.size(), QSize(640, 360));
    int first = 0, last = 0;
    InkRows(look, first, last);
    EXPECT_GT(first, 240);
    EXPECT_LT(last, 360);
    EXPECT_GT(last - first, 20);  // 36 pixels of letters, less what they leave out

    // Not due at 5 s: nothing over the picture.
    ASSERT_TRUE(ShowAt(form, 5'000'000));
    EXPECT_TRUE(SpinUntil([&] { return !page->Overlay()->isVisible(); }, 5000));

    page->sbtbtnSubOK->click();
    EXPECT_EQ(Item().Info().Subtitles.File, srt);
    EXPECT_TRUE(Item().Info().Subtitles.BurnFile);
    EXPECT_EQ(Item().Info().Subtitles.FontSize, 36);
    EXPECT_FALSE(page->sbtbtnSubOK->isEnabled());

    // Kept as a track: nothing is burnt, so nothing is drawn, and the page says so.
    page->rbSubKeep->click();
    EXPECT_FALSE(page->editSubSize->isEnabled());
    EXPECT_FALSE(page->Overlay()->isVisible());
    EXPECT_FALSE(page->lblSubInfo->text().isEmpty());
    form.btnAllEffect->click();  // "完成" applies the page
    EXPECT_FALSE(Item().Info().Subtitles.BurnFile);
    EXPECT_EQ(Item().Info().Subtitles.FontSize, 0);
}

TEST_F(EffectSubtitleTest, TheSourcesTrackIsBurntAndResetTakesItAway) {
    TEffectForm form(&window->Adapter(), &Item(), TEffectEditor::pgSubtitle, window.get());
    form.show();
    ASSERT_TRUE(SpinUntil([&] { return form.Editor().Bar().Duration() > 0; }, 20000));
    TSubtitlePageFrm* page = form.frmSubtitle;
    page->rbSubTrack->click();
    EXPECT_TRUE(page->rbSubTrack->isChecked());
    EXPECT_TRUE(page->sbtbtnSubOK->isEnabled());
    // The fixture's events: one each second from 0.2 s, shown for 0.5 s.
    ASSERT_TRUE(ShowAt(form, 2'300'000));
    EXPECT_TRUE(SpinUntil(
        [&] {
            const TSubtitleLook* look = form.Editor().Subtitles().Look();
            return look && !look->Blank() && page->Overlay()->isVisible();
        },
        5000));
    page->sbtbtnSubOK->click();
    EXPECT_EQ(Item().Info().Subtitles.Source, TSubtitleTracks::kBurnOne);
    EXPECT_EQ(Item().Info().Subtitles.Track, 1);

    page->sbtbtnSubCancel->click();
    EXPECT_FALSE(Item().Info().Subtitles.Active());
    EXPECT_TRUE(page->rbSubNone->isChecked());
    EXPECT_FALSE(page->Overlay()->isVisible());
    form.close();
}

TEST_F(EffectSubtitleTest, TheAppliedChoiceIsShownAgainAndClearAllDropsIt) {
    TSubtitleSetting s;
    s.File = srt;
    s.FontSize = 24;
    ASSERT_TRUE(Item().SetSubtitles(s)) << Item().LastError();
    TEffectForm form(&window->Adapter(), &Item(), TEffectEditor::pgClip, window.get());
    form.show();
    TSubtitlePageFrm* page = form.frmSubtitle;
    ASSERT_TRUE(SpinUntil([&] { return page->rbSubFile->isChecked(); }, 5000));
    EXPECT_EQ(page->editSubFile->text(), QString::fromStdString(srt));
    EXPECT_EQ(page->editSubSize->value(), 24);
    EXPECT_FALSE(page->sbtbtnSubOK->isEnabled());
    // The row says the item has effects: its subtitles.
    window->List()->UpdateEffectButton();
    EXPECT_EQ(window->List()->Row(0)->btnPopupEffect()->toolTip(), QString("查看特效"));
    form.btnClearall->click();
    window->List()->UpdateEffectButton();
    EXPECT_EQ(window->List()->Row(0)->btnPopupEffect()->toolTip(), QString("编辑特效"));
    EXPECT_FALSE(Item().Info().Subtitles.Active());
    EXPECT_TRUE(page->rbSubNone->isChecked());
    form.close();
}

}  // namespace
}  // namespace zv
