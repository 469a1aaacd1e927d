/*
 * Drives the preview panel as a user would, by calling its click handlers, moving its sliders or
 * sending it mouse events, and then checks both the widgets and the player behind them. A test
 * first selects an item, which the panel merely offers, and then starts it; from there the
 * player's position reports move the time label and the position bar. User and reports share that
 * one bar, and the position guard keeps the panel's own moves from being taken for seeks. Playing
 * goes on while a test runs, so the tests wait for a state with a time limit instead of expecting
 * it at once.
 */
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QMouseEvent>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "panel_fixture.h"

namespace zv::test {
namespace {

TEST_F(PanelTest, StartsWithoutVideoAndEverythingDisabled) {
    EXPECT_EQ(frm_->lblPreview->text(), QString::fromUtf8("视频预览"));
    QStringList shapes;
    for (int i = 0; i < frm_->cbbScreen->count(); ++i) shapes << frm_->cbbScreen->itemText(i);
    EXPECT_EQ(shapes.join("|"),
              QString::fromUtf8("原始比例|适应屏幕|4:3 视图|16:9 视图|1.85:1 视图|2.35:1 视图"));
    EXPECT_EQ(frm_->cbbScreen->currentIndex(), 0);
    EXPECT_EQ(frm_->spnlPlay->Text(), QString::fromUtf8("无视频"));
    EXPECT_EQ(frm_->spnlPlay->size(), QSize(220, 157));
    EXPECT_FALSE(frm_->sbtbtnCanPlay->isVisible());
    EXPECT_EQ(frm_->sbtbtnCanPlay->toolTip(), QString::fromUtf8("开始播放"));
    EXPECT_EQ(frm_->btnSnap->toolTip(), QString::fromUtf8("视频截图"));
    EXPECT_EQ(frm_->lblTime->text() + frm_->lblSp1->text() + frm_->lblDuration->text(),
              "00:00:00/00:00:00");
    // The image numbers tell the state in these tests: play/pause shows 2 when idle or paused and
    // 1 while playing, and the mute button shows 5 with sound and 4 when muted.
    EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnPlayPause), 2);
    EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnStop), 0);
    EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnSilent), 5);
    EXPECT_EQ(frm_->strckbrVolumn->minimum(), 0);
    EXPECT_EQ(frm_->strckbrVolumn->maximum(), 128);
    // This is where the bar stands, not yet the player's volume, which stays at 128 until the bar
    // is moved.
    EXPECT_EQ(frm_->strckbrVolumn->value(), 64);
    EXPECT_EQ(frm_->strckbrVolumn->pageStep(), 10);
    for (QWidget* w : std::vector<QWidget*>{frm_->btnPlayPause, frm_->btnStop, frm_->strckbrProcess,
                                            frm_->cbbScreen, frm_->strckbrVolumn, frm_->btnSnap,
                                            frm_->btnSilent})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(PanelTest, StartPlaysIntoTheWidgetLetterBoxed) {
    Select(3);
    EXPECT_TRUE(frm_->sbtbtnCanPlay->isVisible());
    EXPECT_TRUE(frm_->spnlPlay->Text().isEmpty());
    EXPECT_FALSE(Player().Playing());  // offered, not played
    Start();
    EXPECT_FALSE(frm_->sbtbtnCanPlay->isVisible());
    EXPECT_EQ(frm_->lblDuration->text(), "00:00:03");
    EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnPlayPause), 1);
    EXPECT_TRUE(frm_->btnStop->isEnabled());
    EXPECT_TRUE(frm_->btnSnap->isEnabled());
    EXPECT_NE(log_.Text.find("Duration: 00:00:03, Resolution: 320x240"), std::string::npos)
        << log_.Text;
    EXPECT_EQ(Player().ScreenWidth, 220);
    EXPECT_EQ(Player().ScreenHeight, 157);
    // The rectangle and the picture checked below exist only once a first picture has been
    // painted.
    ASSERT_TRUE(WaitPainted());
    // The height limits a 4:3 picture in 220 x 157: 157 * 4 / 3 is about 209, less than 220, so
    // the bars are at the left and right.
    TRect want = LetterBox(320.0 / 240.0, 220, 157);
    EXPECT_EQ(frm_->spnlPlay->LastRect(), want);
    EXPECT_EQ(frm_->spnlPlay->LastPainted().size(), QSize(want.W, want.H));
    ASSERT_TRUE(WaitFor([this] { return frm_->lblTime->text() == "00:00:01"; }));
    EXPECT_GT(frm_->strckbrProcess->value(), 0);
}

TEST_F(PanelTest, PauseAndResumeSwitchTheButton) {
    Select(10);
    Start();
    ASSERT_TRUE(WaitPainted());
    frm_->btnPlayPauseClick();
    EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnPlayPause), 2);
    ASSERT_TRUE(WaitFor([this] { return Player().Paused(); }));
    int64_t at = Player().Position;
    // Half a second would move the position on by about 500000 µs if the pause had changed nothing
    // but the button.
    Settle(0.5);
    EXPECT_EQ(Player().Position, at);
    frm_->btnPlayPauseClick();
    EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnPlayPause), 1);
    // Both are needed: the pause flag may clear while the position still stands, and only a higher
    // position shows that playing goes on.
    ASSERT_TRUE(WaitFor([&] { return !Player().Paused() && Player().Position > at; }));
}

TEST_F(PanelTest, PressingAndReleasingThePositionBarPausesAndResumes) {
    Select(10);
    Start();
    ASSERT_TRUE(WaitPainted());
    QPoint at(5, frm_->strckbrProcess->height() / 2);
    // Sent straight to the bar, so the press goes through the bar's own mouse handling and no real
    // pointer is needed. The event needs the global point as well as the local one.
    QMouseEvent press(QEvent::MouseButtonPress, at, frm_->strckbrProcess->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frm_->strckbrProcess, &press);
    ASSERT_TRUE(WaitFor([this] { return Player().Paused(); }));
    QMouseEvent release(QEvent::MouseButtonRelease, at, frm_->strckbrProcess->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(frm_->strckbrProcess, &release);
    ASSERT_TRUE(WaitFor([this] { return !Player().Paused(); }));
}

TEST_F(PanelTest, StopResetsAndPlayPauseStartsAgainFromTheBeginning) {
    Select(10);
    Start();
    // Plays past the first second so that the zeros checked after the stop are a real reset and
    // not the starting values.
    ASSERT_TRUE(WaitFor([this] { return frm_->lblTime->text() == "00:00:01"; }));
    frm_->btnStopClick();
    ExpectIdle();
    EXPECT_EQ(frm_->lblTime->text(), "00:00:00");
    EXPECT_EQ(frm_->lblDuration->text(), "00:00:00");
    EXPECT_EQ(frm_->spnlPlay->LastPainted(), QImage());
    // Bar at 0 and stop disabled: play/pause starts instead of toggling pause.
    frm_->btnPlayPauseClick();
    ASSERT_TRUE(WaitFor([this] { return Player().Playing() && frm_->btnStop->isEnabled(); }));
    EXPECT_FALSE(Player().Paused());
    EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnPlayPause), 1);
    EXPECT_EQ(frm_->lblTime->text(), "00:00:00");
}

TEST_F(PanelTest, ReachingTheDurationsWholeSecondsEndsThePreview) {
    Select(2.5);
    Start();
    // The label cuts the fraction: 2.5 s reads as 2 s. The preview ends when the time reaches
    // those whole seconds.
    EXPECT_EQ(frm_->lblDuration->text(), "00:00:02");
    ASSERT_TRUE(WaitFor([this] { return frm_->sbtbtnCanPlay->isVisible(); }, 30));
    ExpectIdle();
}

TEST_F(PanelTest, MovingTheBarSeeksAndPanelMovesAreNotSeeks) {
    Select(20);
    Start();
    ASSERT_TRUE(WaitPainted());
    // The bar's own moves come back as change events that only clear the flag.
    ASSERT_TRUE(WaitFor([this] { return !frm_->PositionGuard(); }));
    int maximum = frm_->strckbrProcess->maximum();
    ASSERT_GT(maximum, 10);
    // To the panel this looks like a user's move, because the guard is down when the value
    // changes. The move itself then raises the guard.
    frm_->strckbrProcess->setValue(maximum * 3 / 4);  // the user
    EXPECT_TRUE(frm_->PositionGuard());
    // Without the seek this position is 14 s of playing away.
    ASSERT_TRUE(WaitFor([this] { return Player().Position >= 14000000; }, 10)) << Player().Position;
    // The bar follows the reports, which come a moment after the position.
    EXPECT_TRUE(WaitFor([&] { return frm_->strckbrProcess->value() >= maximum * 13 / 20; }, 5))
        << frm_->strckbrProcess->value();
}

// The position bar's story through the real panel: the player's reports are
// given on the main thread as its event thread gives them, between the real
// ones, and the user's moves go through the bar itself.
TEST_F(PanelTest, ReportsThatLeaveTheBarAloneDoNotSwallowTheUsersMove) {
    Select(20);
    Start();
    ASSERT_TRUE(WaitPainted());
    ASSERT_TRUE(WaitFor([this] { return !frm_->PositionGuard(); }));
    QSlider* bar = frm_->strckbrProcess;
    const int maximum = bar->maximum();
    const int64_t d = frm_->Duration();
    ASSERT_EQ(d, 20 * 1000000);
    // Calls the handler the panel has set on the player, so a chosen time takes the same path as a
    // real report.
    auto report = [this](int64_t t) { Player().OnPosition(&Player(), t); };
    // A report within the step the bar shows moves nothing...
    const int at = bar->value();
    // Rounds up to the earliest time that belongs to the step the bar shows. With a maximum of 300
    // and the bar at 1 it would be 66667 µs: 300 * 66667 / 20000000 is 1, while 66666 would give
    // 0.
    const int64_t same = (at * d + maximum - 1) / maximum;
    ASSERT_EQ(maximum * same / d, at);
    report(same);
    EXPECT_EQ(bar->value(), at);
    // A report that leaves the bar where it is causes no change event, so nothing would take the
    // guard down again if the report had raised it.
    EXPECT_FALSE(frm_->PositionGuard());
    // ...so the user's next move seeks.
    bar->setValue(maximum * 3 / 4);
    EXPECT_TRUE(frm_->PositionGuard()) << "the user's move was taken for the panel's";
    // The report after a seek may still carry the old time: it only takes the guard down.
    report(same);
    EXPECT_EQ(bar->value(), maximum * 3 / 4);
    EXPECT_FALSE(frm_->PositionGuard());
    ASSERT_TRUE(WaitFor([this] { return Player().Position >= 14000000; }, 10)) << Player().Position;

    // Reports past the stated length hold the bar at its end; the second
    // moves nothing and must not leave the guard up either.
    report(d + 1500000);
    report(d + 1700000);
    EXPECT_EQ(bar->value(), maximum);
    EXPECT_FALSE(frm_->PositionGuard());
    EXPECT_TRUE(frm_->btnStop->isEnabled()) << "not the length's last second: still playing";
    // A quarter of the bar is 5 s, and the 10 s limit below lies between that and the 15 s reached
    // before.
    bar->setValue(maximum / 4);
    EXPECT_TRUE(frm_->PositionGuard()) << "the user's move was swallowed";
    // Without the seek the player goes on from 15 s.
    EXPECT_TRUE(
        WaitFor([this] { return Player().Position > 0 && Player().Position < 10000000; }, 10))
        << Player().Position;
}

TEST_F(PanelTest, DisplayShapesSetTheAspectRatio) {
    Select(10);
    Start();
    const float want[] = {0.0f, -1.0f, 4.0f / 3.0f, 16.0f / 9.0f, 1.85f, 2.35f};
    // Starts at 1 because the box already stands at 0, and choosing the same entry again sends no
    // change. Entry 0 comes last, so going back to the original shape is tried too.
    for (int i : {1, 2, 3, 4, 5, 0}) {
        frm_->cbbScreen->setCurrentIndex(i);
        EXPECT_EQ(Player().AspectRatio(), want[i]) << i;
    }
    // Fit the screen: the picture fills the panel (even width).
    frm_->cbbScreen->setCurrentIndex(1);
    // The ratio is set at once, but the rectangle changes only when a picture is next painted.
    ASSERT_TRUE(WaitFor([this] { return frm_->spnlPlay->LastRect().W == 220; }));
    EXPECT_EQ(frm_->spnlPlay->LastRect(), (TRect{0, 0, 220, 157}));
    frm_->cbbScreen->setCurrentIndex(0);
    ASSERT_TRUE(WaitFor([this] { return frm_->spnlPlay->LastRect().W != 220; }));
    EXPECT_EQ(frm_->spnlPlay->LastRect(), LetterBox(320.0 / 240.0, 220, 157));
}

TEST_F(PanelTest, MuteAndVolume) {
    Select(10);
    Start();
    frm_->strckbrVolumn->setValue(100);
    EXPECT_EQ(Player().AudioVolume, 100);
    // Under the skin's sliders a disabled bar looks like an enabled one.
    QFile skin(QCoreApplication::applicationDirPath() + "/Skin/Fashion.qss");
    // The skin is read from beside the test program, so it has to be there when the test runs.
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    frm_->setStyleSheet(QString::fromUtf8(skin.readAll()));
    Settle(0.05);
    // What the user sees of the bar, drawn as the panel draws it.
    auto look = [this] {
        // Draws the whole panel and cuts the bar out of it. The bar's geometry is relative to its
        // parent, so it is shifted by the parent's place in the panel.
        QImage image(frm_->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        frm_->render(&image);
        return image.copy(frm_->strckbrVolumn->geometry().translated(
            frm_->strckbrVolumn->parentWidget()->mapTo(frm_.get(), QPoint(0, 0))));
    };
    const QImage live = look();
    frm_->btnSilentClick();
    EXPECT_TRUE(Player().Mute);
    EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnSilent), 4);
    EXPECT_FALSE(frm_->strckbrVolumn->isEnabled());
    EXPECT_NE(look(), live) << "the muted bar looks like the live one";
    // Faded, whatever the skin does with a disabled bar.
    auto* faded = qobject_cast<QGraphicsOpacityEffect*>(frm_->strckbrVolumn->graphicsEffect());
    // The fade is an effect on the bar and not a matter of style, so it shows under a skin that
    // draws disabled and enabled bars alike.
    ASSERT_NE(faded, nullptr);
    EXPECT_LT(faded->opacity(), 0.5);
    frm_->btnSilentClick();
    EXPECT_FALSE(Player().Mute);
    EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnSilent), 5);
    EXPECT_TRUE(frm_->strckbrVolumn->isEnabled());
    // Equal to the picture taken before muting: nothing of the fade may remain.
    EXPECT_EQ(look(), live);
}

TEST_F(PanelTest, AnotherItemStopsThePreviewAndIsOnlyOffered) {
    Select(10);
    Start();
    ASSERT_TRUE(WaitPainted());
    // The panel keeps a pointer to this item's info, so the selection has to be cleared before the
    // item goes out of scope at the end of the test.
    TMediaItem other;
    // The same file under another item: the panel has to go by the item and stop, although the
    // path has not changed.
    other.Info().SourcePath = item_.Info().SourcePath;
    adapter_->SetCurrentItem(&other.Info());
    EXPECT_FALSE(Player().Playing());
    EXPECT_EQ(frm_->Item(), &other.Info());
    EXPECT_TRUE(frm_->sbtbtnCanPlay->isVisible());
    EXPECT_FALSE(frm_->btnStop->isEnabled());
    EXPECT_EQ(frm_->strckbrProcess->value(), 0);
    // Gives a start that was wrongly put off the time to happen before the player is checked
    // again.
    Settle(0.3);
    EXPECT_FALSE(Player().Playing());
    // Nothing selected: no video.
    adapter_->SetCurrentItem(nullptr);
    EXPECT_EQ(frm_->spnlPlay->Text(), QString::fromUtf8("无视频"));
    EXPECT_FALSE(frm_->sbtbtnCanPlay->isVisible());
    EXPECT_EQ(frm_->Item(), nullptr);
}

TEST_F(PanelTest, AFileThatCannotOpenIsLoggedAndThePanelStaysIdle) {
    item_.Info().SourcePath = dir_.file("missing.mp4");
    adapter_->SetCurrentItem(&item_.Info());
    frm_->sbtbtnCanPlayClick();
    // There is no state to wait for when the opening fails, so the test gives the panel a moment
    // and then looks.
    Settle(0.3);
    EXPECT_FALSE(frm_->btnStop->isEnabled());
    EXPECT_FALSE(log_.Text.empty());
    EXPECT_EQ(frm_->lblDuration->text(), "00:00:00");
    // Ready to try again: the start button and play/pause are offered.
    ExpectIdle();
}

TEST_F(PanelTest, ClickingTheBarJumpsToTheClick) {
    Select(20);
    Start();
    ASSERT_TRUE(WaitPainted());
    QSlider* bar = frm_->strckbrProcess;
    QPoint at(bar->width() * 3 / 4, bar->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    // The release belongs to the click: a press alone leaves the player paused, as the pause test
    // above shows.
    QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
    // Not a page step from the start: the bar and the picture are at the click.
    EXPECT_NEAR(bar->value(), bar->maximum() * 3 / 4, bar->maximum() / 20);
    ASSERT_TRUE(WaitFor([this] { return Player().Position >= 14000000; }, 10)) << Player().Position;
}

TEST_F(PanelTest, AFileOfUnknownLengthPlaysToItsEnd) {
    MediaSpec spec;
    spec.seconds = 2.0;
    spec.video = Video("libx264");
    // A raw H.264 stream has no container to state its length, so the end of the preview cannot
    // come from comparing the time with a duration.
    item_.Info().SourcePath = MakeMedia(dir_.file("raw.h264"), spec);
    adapter_->SetCurrentItem(&item_.Info());
    frm_->sbtbtnCanPlayClick();
    // Getting past one second shows that the missing length was not taken for an end already
    // reached.
    ASSERT_TRUE(WaitFor([this] { return Player().Position >= 1000000; }, 20))
        << "stopped at " << frm_->lblTime->text().toStdString() << "\n"
        << log_.Text;
    EXPECT_TRUE(frm_->btnStop->isEnabled());
    ASSERT_TRUE(WaitFor([this] { return frm_->sbtbtnCanPlay->isVisible(); }, 30));
    ExpectIdle();
    EXPECT_EQ(frm_->lblTime->text(), "00:00:00");
}

TEST_F(PanelTest, PlayerActiveFalseLetsGoAndTrueMakesANewOne) {
    Select(10);
    Start();
    TFFPlayer* first = frm_->FFPlayer();
    frm_->SetPlayerActive(false);
    EXPECT_EQ(frm_->FFPlayer(), nullptr);
    EXPECT_FALSE(first->Playing());
    EXPECT_TRUE(frm_->sbtbtnCanPlay->isVisible());
    EXPECT_FALSE(frm_->btnPlayPause->isEnabled());
    frm_->btnPlayPauseClick();  // no player: nothing happens
    frm_->SetPlayerActive(true);
    ASSERT_NE(frm_->FFPlayer(), nullptr);
    EXPECT_NE(frm_->FFPlayer(), first);
    // No new selection is made: the item outlives the player, and the new player can start it
    // directly.
    Start();
    ASSERT_TRUE(WaitPainted());
}

TEST_F(PanelTest, ANewPlayerKeepsTheMuteAndTheVolumeChosen) {
    // Until the bar is moved the player keeps its own full volume.
    EXPECT_EQ(Player().AudioVolume, 128);
    Select(10);
    Start();
    frm_->strckbrVolumn->setValue(90);
    frm_->btnSilentClick();
    ASSERT_TRUE(Player().Mute);
    TFFPlayer* first = frm_->FFPlayer();
    frm_->SetPlayerActive(false);
    EXPECT_EQ(frm_->lblDuration->text(), "00:00:00") << "a stopped preview shows no times";
    frm_->SetPlayerActive(true);
    ASSERT_NE(frm_->FFPlayer(), first);
    // Checked before the start: the new player must have the chosen mute and volume already, so
    // that not even its first sound is at full volume.
    EXPECT_TRUE(Player().Mute) << "the button shows muted";
    EXPECT_EQ(Player().AudioVolume, 90);
    Start();
    EXPECT_EQ(TPlayControlFrm::ImageIndex(frm_->btnSilent), 4);
    // The mute button has to stay usable while the volume bar is off, as it is the way back to
    // sound.
    EXPECT_TRUE(frm_->btnSilent->isEnabled());
    EXPECT_FALSE(frm_->strckbrVolumn->isEnabled()) << "muted: the volume bar stays off";
    frm_->btnSilentClick();
    EXPECT_FALSE(Player().Mute);
    EXPECT_TRUE(frm_->strckbrVolumn->isEnabled());
}

// Mean absolute difference of two RGB pictures of one size.
double MeanDiff(const QImage& a, const QImage& b) {
    // Brought to three bytes a pixel so that both are compared channel by channel, whatever their
    // own formats. The loops run over the first picture's size, so the caller must make sure the
    // sizes match.
    QImage x = a.convertToFormat(QImage::Format_RGB888),
           y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        // Fetched row by row because QImage pads its rows to a multiple of four bytes, and the
        // padding must not enter the sum.
        const uchar* p = x.constScanLine(r);
        const uchar* q = y.constScanLine(r);
        for (int i = 0; i < x.width() * 3; ++i) sum += std::abs(int(p[i]) - int(q[i]));
    }
    // The mean per channel value, from 0 to 255: two pictures that differ by 3 in each channel
    // give 3.0.
    return sum / (double(x.width()) * x.height() * 3);
}

TEST_F(PanelTest, SnapshotIsAJpegOfTheShownPicture) {
    // Larger than the 220 x 157 panel, so the size of the saved file shows whether the snapshot
    // holds the video's picture or the scaled one on screen.
    Select(10, 480, 270);
    EXPECT_EQ(frm_->btnSnapClick(), "");  // no picture: nothing saved, nothing said
    EXPECT_EQ(log_.Text, "");
    frm_->sbtbtnCanPlayClick();
    ASSERT_TRUE(WaitFor([this] { return frm_->lblTime->text() == "00:00:01"; }));
    frm_->btnPlayPauseClick();
    ASSERT_TRUE(WaitFor([this] { return Player().Paused(); }));
    // Lets the last pictures settle after the pause, so that the snapshot and the time read later
    // belong to the same picture.
    Settle(0.3);
    std::string path = frm_->btnSnapClick();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(log_.Text, "截图成功: " + path);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(dir_.file("out")));
    EXPECT_EQ(std::filesystem::path(path).extension(), ".jpg");
    EXPECT_EQ(std::filesystem::path(path).stem().string().size(), 16u);
    QImage saved(QString::fromStdString(path), "JPG");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(480, 270));

    // The same picture decoded by ffmpeg at the snapshot's time.
    int64_t pts = 0;
    Player().Snapshot(pts);
    ASSERT_GE(pts, 0);
    std::string ref = dir_.file("ref.png");
    // Takes the first picture at or after the snapshot's time less 1 ms, which absorbs rounding
    // and is far below the gap between pictures. For a time of 1040000 µs the filter asks for t >=
    // 1.039. The comma is escaped because ffmpeg would otherwise read it as the start of the next
    // filter.
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -i '" + item_.Info().SourcePath +
                      "' -vf \"select=gte(t\\," + std::to_string((pts - 1000) / 1e6) +
                      ")\" -frames:v 1 '" + ref + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    QImage decoded(QString::fromStdString(ref));
    // Has to hold before MeanDiff is called, which walks both pictures with one size.
    ASSERT_EQ(decoded.size(), saved.size());
    double diff = MeanDiff(saved, decoded);
    RecordProperty("mean_diff", std::to_string(diff));
    // The reference is a lossless PNG, so the allowance of 6 out of 255 is for the JPEG's loss and
    // for differences in colour conversion.
    EXPECT_LT(diff, 6.0);
}

}  // namespace
}  // namespace zv::test
