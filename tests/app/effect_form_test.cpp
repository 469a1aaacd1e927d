// The effects editor window over the main window's current item: the page it
// opens on and the effects it shows, its own player while the play control
// panel lets go of its one, the empty editor, and "完成" writing the effects
// the user made with the mouse and the keyboard into the item.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <string>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "item/media_item.h"
#include "player/player.h"
#include "player/ui/play_control_frm.h"
#include "player/ui/player_view.h"

namespace zv {
namespace {

using test::AppTest;
using test::SpinUntil;

// Drives the effects editor through synthetic clicks, drags and typed text, then reads back both
// the widgets and the item. A test that goes through the main window stores its checks in
// window->effectScript before it triggers an action or button; the script gets the open form and
// has run by the time the trigger returns. The ran flag or window->effectRuns then proves that the
// editor opened, since a script that is not called would check nothing. A failed ASSERT inside a
// script leaves just the lambda, so the test body after the trigger still runs. Times are in
// microseconds.
constexpr int64_t kSecond = 1'000'000;

// Delivers the event synchronously, so the widget has handled it when the call returns and the
// event can live on the stack. The button argument is the one that changed and buttons are those
// held afterwards: a move therefore has no button but the left one held, and a release the
// reverse.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    // The global position is worked out anew for each event, because the box may have moved or
    // been resized by the previous one.
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A left-button drag on the crop box, from and to points of the box.
void DragBox(TEffectForm& form, QPoint from, QPoint to) {
    QWidget* box = form.pbPreview;
    Mouse(box, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(box, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(box, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Gives its tests a six-second 640x480 file that is loaded, selected and current in the main
// window.
class EffectFormTest : public AppTest {
  protected:
    void SetUp() override {
        // Has to come first: the steps below use the window and the directory of the base fixture.
        AppTest::SetUp();
        auto spec = test::VideoAudio(6.0);
        spec.video->width = 640;
        spec.video->height = 480;
        // The Chinese file name also takes non-ASCII text through loading and into the window
        // title checked below.
        source = test::MakeMedia(dir.file("场景.mp4"), spec);
        window->show();
        AddAndWait({QString::fromStdString(source)}, 1);
        window->List()->Select(window->List()->Row(0)->ItemName(), false, false);
        // A fatal failure here keeps the test body from running, so the tests can rely on the
        // selected item being the adapter's current one.
        ASSERT_EQ(window->Adapter().CurrentItem(), &Item().Info());
    }
    // Returns a reference to the row's own item, so changes made through it are what the editor
    // finds. Needs the row added in SetUp.
    TMediaItem& Item() { return window->List()->Row(0)->Item(); }
    std::string source;
};

TEST_F(EffectFormTest, OpensOnItsPageWithTheItemsEffectsAndItsOwnPlayer) {
    // The arguments are start and length, so the clip ends at 3 s, as the end field shows later.
    ASSERT_TRUE(Item().SetClip(1 * kSecond, 2 * kSecond));
    // Positions on the 717-step time bar: 1 s of 6 s lies at 119.5 and 3 s at 358.5.
    Item().Info().Clip->StartPos = 120;
    Item().Info().Clip->EndPos = 358;
    ASSERT_TRUE(Item().SetCrop(10, 10, 10, 10));
    TWarterMarkEft wm;
    wm.Text = "水印文字";
    wm.LeftPercent = 10;
    wm.TopPercent = 50;
    wm.FontName = "DejaVu Sans";
    wm.FontSize = 14;
    // Red is the lowest byte, so this value is green plus red; 0x0000FF elsewhere is pure red.
    wm.FontColor = 0x00FFFF;  // yellow
    ASSERT_TRUE(Item().SetWatermark(wm));
    // Kept for comparing addresses after the editor has run; it is not used to reach the player
    // again.
    TFFPlayer* panelPlayer = window->PlayControl()->FFPlayer();
    ASSERT_NE(panelPlayer, nullptr);

    bool ran = false;
    window->effectScript = [&](TEffectForm& form) {
        ran = true;
        EXPECT_EQ(window->PlayControl()->FFPlayer(), nullptr) << "the panel let go of its player";
        EXPECT_EQ(form.windowTitle(), QString("编辑影片效果 - 场景.mp4"));  // names the file
        EXPECT_EQ(form.size(), QSize(740, 581));
        EXPECT_TRUE(form.isModal());
        EXPECT_EQ(form.pgcEffects->currentIndex(), 0);
        EXPECT_EQ(form.pgcEffects->tabText(0), QString("  时长编辑  "));
        EXPECT_EQ(form.pgcEffects->tabText(1), QString("  图像剪辑  "));
        EXPECT_EQ(form.pgcEffects->tabText(2), QString("  水印效果  "));
        // The pixel numbers of the crop box, masks and sample below follow from this 345 x 260
        // area.
        EXPECT_EQ(form.spnlOriginalVdo->size(), QSize(345, 260));
        EXPECT_EQ(form.spnlOpparea->size(), QSize(345, 260));
        EXPECT_EQ(form.strckbrProcess->width(), 717);

        // Its own player plays the item into the preview panel.
        ASSERT_NE(form.FFPlayer(), nullptr);
        EXPECT_TRUE(form.FFPlayer()->Playing());
        EXPECT_EQ(form.FFPlayer()->ScreenWidth.load(), 345);
        EXPECT_TRUE(form.btnStop->isEnabled());
        EXPECT_TRUE(form.btnSetBegin->isEnabled());
        EXPECT_TRUE(form.strckbrProcess->isEnabled());
        // One step per pixel of the bar's width.
        EXPECT_EQ(form.strckbrProcess->maximum(), 717);
        EXPECT_EQ(form.lblDuration->text(), QString("00:00:06"));
        // Frames reach the panel some time after playing starts, so this has to poll.
        EXPECT_TRUE(SpinUntil([&] { return form.spnlOriginalVdo->Painted() > 0; }, 20000));

        // The clip, the crop with its masks, the watermark and its sample.
        EXPECT_EQ(form.sTimePickerStart->text(), QString("00:00:01.000"));
        EXPECT_EQ(form.sTimePickerEnd->text(), QString("00:00:03.000"));
        // A valid clip loaded from the item does not enable the button by itself; in the finish
        // test it comes on after the marks are set.
        EXPECT_FALSE(form.sbtbtnDuraOK->isEnabled());
        EXPECT_EQ(form.editTop->text(), QString("10"));
        EXPECT_EQ(form.editBtm->text(), QString("10"));
        // Fractions are cut and the rest goes to the right: 10 % of 345 is 34.5, so the left mask
        // takes 34, the box 276 and the right mask 35, together 345.
        EXPECT_EQ(form.pbPreview->geometry(), QRect(34, 26, 276, 208));
        EXPECT_EQ(form.spnlhideTop->geometry(), QRect(0, 0, 345, 26));
        EXPECT_EQ(form.spnlhideBtm->geometry(), QRect(0, 234, 345, 26));
        // The side masks fill just the height between the top and bottom ones, 26 to 234, so the
        // four do not overlap.
        EXPECT_EQ(form.spnlhideLeft->geometry(), QRect(0, 26, 34, 208));
        EXPECT_EQ(form.spnlhideRight->geometry(), QRect(310, 26, 35, 208));
        EXPECT_TRUE(form.chkAlowWM->isChecked());
        EXPECT_EQ(form.editWMContent->text(), QString("水印文字"));
        EXPECT_EQ(form.editWRTop->value(), 50);
        EXPECT_EQ(form.editWRLeft->value(), 10);
        EXPECT_EQ(form.lblWMInfo->text(), QString("水印文字"));
        EXPECT_TRUE(form.lblWMInfo->isVisible());
        // The watermark's percentages count from the crop box, not from the whole area: 10 % of
        // 276 is 27.6, cut to 27, and 50 % of 208 is 104.
        EXPECT_EQ(form.lblWMInfo->pos(), QPoint(34 + 27, 26 + 104));
        EXPECT_EQ(form.lblWMInfo->font().family(), QString("DejaVu Sans"));

        // Pause and resume, mute.
        form.btnPlayPause->click();
        // The image follows the player's state: 2 while paused, 1 while playing.
        EXPECT_EQ(TEffectForm::ImageIndex(form.btnPlayPause), 2);
        form.btnPlayPause->click();
        EXPECT_EQ(TEffectForm::ImageIndex(form.btnPlayPause), 1);
        form.btnSilent->click();
        EXPECT_TRUE(form.FFPlayer()->Mute);
        EXPECT_FALSE(form.strckbrVolumn->isEnabled());
        form.btnStop->click();
        EXPECT_FALSE(form.FFPlayer()->Playing());
        EXPECT_TRUE(form.sbtbtnCanPlay->isVisible());
        EXPECT_FALSE(form.btnStop->isEnabled());
        EXPECT_TRUE(form.btnPlayPause->isEnabled());
        // Play/pause after a stop starts from the beginning.
        form.btnPlayPause->click();
        EXPECT_TRUE(form.FFPlayer()->Playing());
        EXPECT_FALSE(form.sbtbtnCanPlay->isVisible());

        // The form is hidden but still exists until the script ends, so its player can be asked
        // for its state.
        form.close();
        EXPECT_FALSE(form.FFPlayer()->Playing()) << "closing stops the player";
    };
    window->actClip->trigger();
    ASSERT_TRUE(ran);
    EXPECT_NE(window->PlayControl()->FFPlayer(), nullptr) << "the panel got a new player";
    EXPECT_NE(window->PlayControl()->FFPlayer(), panelPlayer);
    // This tooltip marks an item that has effects; without any it reads "编辑特效", as the finish test
    // checks at its end.
    EXPECT_EQ(window->List()->Row(0)->btnPopupEffect()->toolTip(), QString("查看特效"));

    // The hidden effects action opens the crop page and leaves the panel's player alone.
    TFFPlayer* kept = window->PlayControl()->FFPlayer();
    // Reset, or the first run would hide that the second editor never opened.
    ran = false;
    window->effectScript = [&](TEffectForm& form) {
        ran = true;
        EXPECT_EQ(form.pgcEffects->currentIndex(), 1);
        EXPECT_EQ(window->PlayControl()->FFPlayer(), kept);
    };
    // Enabled by hand so that the trigger does not depend on the state the window gave the action.
    window->actEffect->setEnabled(true);
    window->actEffect->trigger();
    EXPECT_TRUE(ran);
    EXPECT_EQ(window->PlayControl()->FFPlayer(), kept);
}

TEST_F(EffectFormTest, NoCurrentItemGivesAnEmptyEditor) {
    // The item selected in SetUp is still current; the null argument is what leaves the editor
    // empty. The form is destroyed at the end of the test, before the window that is its parent,
    // so the parent does not delete it a second time.
    TEffectForm form(&window->Adapter(), nullptr, 2, window.get());
    form.show();
    EXPECT_EQ(form.pgcEffects->currentIndex(), 0);
    for (QWidget* w : std::initializer_list<QWidget*>{
             form.strckbrProcess, form.btnPlayPause, form.btnStop, form.btnSetBegin, form.btnSetEnd,
             form.btnSilent, form.strckbrVolumn, form.sbtbtnDuraOK, form.sbtbtnMarOK,
             form.sbtbtnWMOK})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(form.FFPlayer()->Playing());
    EXPECT_FALSE(form.sbtbtnCanPlay->isVisible());
    EXPECT_EQ(form.lblTime->text(), QString("00:00:00"));
    EXPECT_EQ(form.editTop->text(), QString("0"));
    EXPECT_EQ(form.pbPreview->geometry(), QRect(0, 0, 345, 260));
    EXPECT_TRUE(form.chkAlowWM->isChecked());
    EXPECT_EQ(form.lblWMInfo->text(), QString("示例水印文字"));
    form.btnAllEffect->click();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(EffectFormTest, FinishWritesWhatTheUserMadeAndClearAllTakesItAway) {
    bool ran = false;
    window->effectScript = [&](TEffectForm& form) {
        ran = true;
        const TTimeBar& bar = form.Editor().Bar();
        // Also guards the division by the duration in the helper below.
        ASSERT_GT(bar.Duration(), 5 * kSecond);
        // The first position at or after time t.
        auto at = [&](int64_t t) {
            // Rounds up so that the mark never falls short of t. On a 6 s bar 1 s gives position
            // 120, which is 1.004 s; rounding down gives 119, or 0.996 s, and the start text would
            // begin with 00:00:00.
            return static_cast<int>((t * bar.Maximum() + bar.Duration() - 1) / bar.Duration());
        };
        // End first, then a begin after it: nothing to apply.
        form.strckbrProcess->setValue(at(2 * kSecond));
        form.btnSetEnd->click();
        form.strckbrProcess->setValue(at(4 * kSecond));
        form.btnSetBegin->click();
        EXPECT_FALSE(form.sbtbtnDuraOK->isEnabled());
        form.strckbrProcess->setValue(at(1 * kSecond));
        form.btnSetBegin->click();
        EXPECT_TRUE(form.sbtbtnDuraOK->isEnabled());
        EXPECT_TRUE(form.sTimePickerStart->text().startsWith("00:00:01."))
            << form.sTimePickerStart->text().toStdString();
        // A typed time is a mark of its own, to the millisecond.
        form.sTimePickerEnd->setText("00:00:04.250");
        // setText clears the modified flag and does not emit editingFinished, so both are supplied
        // here to look like typed input.
        form.sTimePickerEnd->setModified(true);
        emit form.sTimePickerEnd->editingFinished();
        EXPECT_EQ(form.sTimePickerEnd->text(), QString("00:00:04.250"));
        EXPECT_TRUE(form.sbtbtnDuraOK->isEnabled());
        EXPECT_TRUE(form.btnStepForward->isEnabled());
        EXPECT_TRUE(form.btnStepBack->isEnabled());
        // Brings the end back to 2 s, which gives the clip of about one second checked after the
        // editor closes.
        form.sTimePickerEnd->setText("00:00:02.000");
        form.sTimePickerEnd->setModified(true);
        emit form.sTimePickerEnd->editingFinished();
        EXPECT_EQ(form.sTimePickerEnd->text(), QString("00:00:02.000"));

        // The crop box: its top edge to 33 (12.6 %), its right edge 35 in.
        form.pgcEffects->setCurrentIndex(1);
        // Grabbed at mid-width, away from the corners, so just the top edge moves. The edge lands
        // two pixels outside the pointer: a pointer at y 35 puts it at 33.
        DragBox(form, {172, 1}, {172, 35});
        // Percentages are cut, not rounded, to three digits: 33 of 260 is 12.69 %.
        EXPECT_EQ(form.editTop->text(), QString("12.6"));
        EXPECT_EQ(form.pbPreview->geometry(), QRect(0, 33, 345, 227));
        EXPECT_EQ(form.spnlhideTop->height(), 33);
        // Points are relative to the box, now 227 high, so y 113 is the middle of its right edge.
        // The pointer at x 308 leaves a width of 310, which is 35 less than 345.
        DragBox(form, {343, 113}, {308, 113});
        EXPECT_EQ(form.editRight->text(), QString("10.1"));
        EXPECT_EQ(form.spnlhideRight->width(), 35);
        EXPECT_FALSE(form.Shape1->isVisible());
        // Moved by its inside: the size stays.
        DragBox(form, {100, 100}, {110, 90});
        EXPECT_EQ(form.pbPreview->geometry(), QRect(10, 23, 310, 227));
        EXPECT_EQ(form.editTop->text(), QString("8.84"));
        EXPECT_TRUE(form.sbtbtnMarOK->isEnabled());

        form.pgcEffects->setCurrentIndex(2);
        form.editWMContent->setText("Zentrava");
        EXPECT_TRUE(form.sbtbtnWMOK->isEnabled());
        form.editWRLeft->setValue(20);
        form.editWRTop->setValue(40);
        // 20 % of the box's 310 is 62; 40 % of its 227 is 90.8, cut to 90.
        EXPECT_EQ(form.lblWMInfo->pos(), QPoint(10 + 62, 23 + 90));
        // Replaces the font dialog, which would otherwise wait for a user. The start font is empty
        // because this item has no watermark yet, and returning true accepts the choice.
        form.FontDialog = [](const std::optional<TWmFont>& start, TWmFont& chosen) {
            EXPECT_FALSE(start);
            chosen = TWmFont{"DejaVu Serif", 24, 0x0000FF, fsBold | fsItalic};
            return true;
        };
        form.btnWMFont->click();
        EXPECT_TRUE(form.lblWMInfo->font().bold());
        // The output's letters: 24 points at 96 dots per inch, on the output frame.
        EXPECT_EQ(form.lblWMInfo->font().pixelSize(), 32);
        // None of the pages' own OK buttons was clicked: finishing alone has to write the clip,
        // crop and watermark.
        form.btnAllEffect->click();
        EXPECT_FALSE(form.isVisible());
    };
    window->actClip->trigger();
    ASSERT_TRUE(ran);

    // A reference into the item, so the checks at the end of the test see what the second editor
    // run changed.
    const TMediaInfo& m = Item().Info();
    ASSERT_TRUE(m.Clip);
    EXPECT_TRUE(m.Clip->Enabled);
    // The begin mark can be late by up to one bar step, about 8.4 ms here, and the length is short
    // by as much.
    EXPECT_NEAR(static_cast<double>(m.Clip->StartTime), 1e6, 1e4);
    EXPECT_NEAR(static_cast<double>(m.Clip->Duration), 1e6, 2e4);
    ASSERT_TRUE(m.Crop);
    // From the final box, 310 x 227 at (10, 23): 23 of 260 is 8.846 %, 10 of 345 is 2.898 %, 25 of
    // 345 is 7.246 % and 10 of 260 is 3.846 %. The item has to hold the cut figures, not the exact
    // fractions.
    EXPECT_DOUBLE_EQ(static_cast<double>(m.Crop->TopPercent), 8.84);
    EXPECT_DOUBLE_EQ(static_cast<double>(m.Crop->LeftPercent), 2.89);
    EXPECT_DOUBLE_EQ(static_cast<double>(m.Crop->RightPercent), 7.24);
    EXPECT_DOUBLE_EQ(static_cast<double>(m.Crop->BottomPercent), 3.84);
    ASSERT_TRUE(m.Watermark);
    EXPECT_EQ(m.Watermark->Text, "Zentrava");
    EXPECT_EQ(m.Watermark->LeftPercent, 20);
    EXPECT_EQ(m.Watermark->TopPercent, 40);
    EXPECT_EQ(m.Watermark->FontName, "DejaVu Serif");
    EXPECT_EQ(m.Watermark->FontSize, 24);
    EXPECT_EQ(m.Watermark->FontColor, 0x0000FFu);
    EXPECT_EQ(m.Watermark->FontStyle, fsBold | fsItalic);
    EXPECT_EQ(window->List()->Row(0)->btnPopupEffect()->toolTip(), QString("查看特效"));

    // Opened again: the page shows them; clear all and finish takes them away.
    window->effectScript = [&](TEffectForm& form) {
        EXPECT_EQ(form.editTop->text(), QString("8.84"));
        EXPECT_EQ(form.editWMContent->text(), QString("Zentrava"));
        form.btnClearall->click();
        EXPECT_EQ(form.editTop->text(), QString("0%"));
        EXPECT_FALSE(form.chkAlowWM->isChecked());
        // With the text cleared, the sample falls back to its placeholder.
        EXPECT_EQ(form.lblWMInfo->text(), QString("示例水印文字"));
        form.btnAllEffect->click();
    };
    // The row's own effect button opens it.
    window->List()->Row(0)->btnPopupEffect()->click();
    // Counts both openings, which stands in for a ran flag in the second script.
    EXPECT_EQ(window->effectRuns, 2);
    EXPECT_FALSE(m.Clip);
    EXPECT_FALSE(m.Crop);
    EXPECT_FALSE(m.Watermark);
    EXPECT_EQ(window->List()->Row(0)->btnPopupEffect()->toolTip(), QString("编辑特效"));
}

TEST_F(EffectFormTest, TheTimeLabelsKeepNoTimeAfterAStopOrAClose) {
    // Compared with null after the editor has closed and not dereferenced there.
    QLabel *time = nullptr, *duration = nullptr;
    bool ran = false;
    window->effectScript = [&](TEffectForm& form) {
        ran = true;
        time = form.lblTime;
        duration = form.lblDuration;
        // Waits for a time other than zero; without it the reset checked after the stop could pass
        // on a label that had never changed.
        ASSERT_TRUE(SpinUntil([&] { return form.lblTime->text() != "00:00:00"; }, 20000));
        EXPECT_EQ(form.lblDuration->text(), QString("00:00:06"));
        form.btnStop->click();
        // Checked straight after the click, so the labels must be reset before the click returns.
        EXPECT_EQ(form.lblTime->text(), QString("00:00:00"));
        EXPECT_EQ(form.lblDuration->text(), QString("00:00:00"));
        // Played again: the file's length again, then closed while it plays.
        form.btnPlayPause->click();
        ASSERT_TRUE(SpinUntil([&] { return form.lblTime->text() != "00:00:00"; }, 20000));
        EXPECT_EQ(form.lblDuration->text(), QString("00:00:06"));
        // Closes without pressing stop first, so closing has to reset the labels on its own.
        form.close();
        EXPECT_EQ(form.lblTime->text(), QString("00:00:00"));
        EXPECT_EQ(form.lblDuration->text(), QString("00:00:00"));
    };
    window->actClip->trigger();
    ASSERT_TRUE(ran);
    EXPECT_NE(time, nullptr);
    EXPECT_NE(duration, nullptr);
}

// Built on AppTest rather than EffectFormTest, so that this file is the sole one in the list.
TEST_F(AppTest, AnAnamorphicSourceIsShownAndCroppedAtItsDisplayAspect) {
    // A 16:9 PAL DVD picture: 720x576 stored, pixels 64:45 wide.
    auto spec = test::VideoAudio(4.0);
    spec.video->width = 720;
    spec.video->height = 576;
    // The shown width is 720 * 64 / 45 = 1024, and 1024 x 576 is 16:9.
    spec.video->sarNum = 64;
    spec.video->sarDen = 45;
    const std::string source = test::MakeMedia(dir.file("dvd.mp4"), spec);
    window->show();
    AddAndWait({QString::fromStdString(source)}, 1);
    TVidoeItemFrm* row = window->List()->Row(0);
    window->List()->Select(row->ItemName(), false, false);
    ASSERT_TRUE(row->Item().SetCrop(10, 10, 10, 10));
    bool ran = false;
    window->effectScript = [&](TEffectForm& form) {
        ran = true;
        // A 16:9 picture 345 wide is 194 high, and half of the remaining 66 rows is 33. The stored
        // 5:4 shape would instead fill the height at 325 x 260.
        const TCropRect shown{0, 33, 345, 194};
        EXPECT_EQ(form.Editor().PictureRect(), shown);
        // The edit area marks the picture's place under the box.
        EXPECT_EQ(form.spnlPictureArea->geometry(), QRect(0, 33, 345, 194));
        // The player shows the picture in that rectangle.
        ASSERT_TRUE(SpinUntil([&] { return form.spnlOriginalVdo->Painted() > 0; }, 20000));
        const TRect r = form.spnlOriginalVdo->LastRect();
        EXPECT_NEAR(r.X, shown.Left, 1);
        EXPECT_NEAR(r.Y, shown.Top, 1);
        EXPECT_NEAR(r.W, shown.Width, 2);
        EXPECT_NEAR(r.H, shown.Height, 2);
        // The masks take 10 % of the shown picture's sides, not of its stored shape.
        EXPECT_EQ(form.spnlhideTop->geometry(), QRect(0, 33, 345, 19));
        // 10 % of 194 is 19.4, cut to 19 at the top, and the box takes 155 of 155.2, so the bottom
        // mask gets the remaining 20.
        EXPECT_EQ(form.spnlhideBtm->geometry(), QRect(0, 33 + 194 - 20, 345, 20));
        EXPECT_EQ(form.spnlhideLeft->geometry(), QRect(0, 33 + 19, 34, 194 - 39));
        EXPECT_EQ(form.pbPreview->geometry(), QRect(34, 33 + 19, 276, 155));
        form.btnAllEffect->click();
    };
    window->actEffect->setEnabled(true);
    window->actEffect->trigger();
    ASSERT_TRUE(ran);
}

// The checks are EXPECTs, so a failure still reaches the line that clears the flag.
TEST_F(EffectFormTest, AConvertingItemIsRefused) {
    Item().Info().Converting = true;
    // With the action enabled, the refusal has to come from the item's converting state and not
    // from a disabled action.
    window->actClip->setEnabled(true);
    window->actClip->trigger();
    EXPECT_EQ(window->effectRuns, 0);
    // The refusal must come before the panel gives up its player.
    EXPECT_NE(window->PlayControl()->FFPlayer(), nullptr);
    Item().Info().Converting = false;
}

}  // namespace
}  // namespace zv
