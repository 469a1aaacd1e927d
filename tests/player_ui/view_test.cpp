/*
 * Checks how a player view takes over pictures and fills and what it then puts in its window. The
 * fixture shows a 220 by 157 view and sets its mode; the picture tests fill a planar picture with
 * one flat colour and hand it over with ShowPicture. Painting happens later, when the main thread
 * runs its events, so a test must let it run before it looks at the result. The received, painted
 * and replaced counters tell what became of the hand-overs, and the last painted image gives the
 * colours.
 */
#include <cstring>
#include <thread>

#include "panel_fixture.h"

namespace zv::test {
namespace {

// The colour planes have half the size each way, rounded up so that an odd last row or column is
// covered too: a width of 5 needs 3 bytes. Rows are stepped by the pitch, which may be larger than
// the width.
void Paint(TYuvPicture& p, uint8_t y, uint8_t u, uint8_t v) {
    p.Lock();
    for (int r = 0; r < p.Height(); ++r) std::memset(p.Plane(0) + r * p.Pitch(0), y, p.Width());
    for (int r = 0; r < (p.Height() + 1) / 2; ++r) {
        std::memset(p.Plane(1) + r * p.Pitch(1), u, (p.Width() + 1) / 2);
        std::memset(p.Plane(2) + r * p.Pitch(2), v, (p.Width() + 1) / 2);
    }
    p.Unlock();
}

class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        viewPtr_ = std::make_unique<TPlayerView>();
        viewPtr_->resize(220, 157);
        viewPtr_->show();
        Settle(0.05);
        ASSERT_TRUE(viewPtr_->SetMode(220, 157, false));
    }
    std::unique_ptr<TPlayerView> viewPtr_;
};

TEST_F(ViewTest, ALaggingWindowPaintsOnlyTheNewestPictureAndThePlayerNeverWaits) {
    auto picture = viewPtr_->AllocPicture(64, 48);
    ASSERT_TRUE(picture);
    TRect rect{10, 20, 128, 96};
    // The main thread paints nothing while the player thread hands over five pictures.
    std::thread player([&] {
        for (int i = 0; i < 5; ++i) {
            Paint(*picture, uint8_t(40 + 40 * i), 128, 128);
            viewPtr_->ShowPicture(*picture, rect);
        }
    });
    // The join serves no events, so a ShowPicture that waited for the main thread would hang here.
    // With nothing painted yet, the last of the five pictures is pending and the four before it
    // count as replaced.
    player.join();
    EXPECT_EQ(viewPtr_->Received(), 5);
    EXPECT_EQ(viewPtr_->Painted(), 0);
    EXPECT_EQ(viewPtr_->Replaced(), 4);
    Settle(0.1);
    EXPECT_EQ(viewPtr_->Painted(), 1);  // one queued repaint for the five
    EXPECT_EQ(viewPtr_->LastRect(), rect);
    QImage shown = viewPtr_->LastPainted();
    ASSERT_EQ(shown.size(), QSize(128, 96));
    // Y 200 of the last picture, studio range: (200 - 16) * 255 / 219 = 214.
    EXPECT_NEAR(qRed(shown.pixel(60, 40)), 214, 1);
    QImage window = viewPtr_->grab().toImage();
    // The painted image starts at its own corner while the window has it at (10, 20), so image
    // pixel (60, 40) is window pixel (70, 60).
    EXPECT_EQ(window.pixelColor(60 + 10, 40 + 20).red(), qRed(shown.pixel(60, 40)));
    EXPECT_EQ(window.pixelColor(2, 2), QColor(Qt::black));  // outside the rectangle
}

struct TColourCase {
    const char* name;
    uint8_t y, u, v;
    QColor rgb;
};

TEST_F(ViewTest, ConvertsStudioRangeYuvToRgb) {
    const TColourCase cases[] = {
        {"white", 235, 128, 128, QColor(255, 255, 255)}, {"black", 16, 128, 128, QColor(0, 0, 0)},
        {"red", 81, 90, 240, QColor(255, 0, 0)},         {"green", 145, 54, 34, QColor(0, 255, 0)},
        {"blue", 41, 240, 110, QColor(0, 0, 255)},
    };
    auto picture = viewPtr_->AllocPicture(32, 32);
    for (const auto& c : cases) {
        Paint(*picture, c.y, c.u, c.v);
        viewPtr_->ShowPicture(*picture, TRect{0, 0, 32, 32});
        // A received picture ends up painted or replaced, so equal sums mean none is pending and
        // LastPainted belongs to this case.
        ASSERT_TRUE(WaitFor(
            [&] { return viewPtr_->Received() == viewPtr_->Painted() + viewPtr_->Replaced(); }));
        QColor got = viewPtr_->LastPainted().pixelColor(16, 16);
        EXPECT_NEAR(got.red(), c.rgb.red(), 3) << c.name;
        EXPECT_NEAR(got.green(), c.rgb.green(), 3) << c.name;
        EXPECT_NEAR(got.blue(), c.rgb.blue(), 3) << c.name;
    }
}

TEST_F(ViewTest, FillsAreShownAfterUpdateAndClearForgetsThePicture) {
    viewPtr_->Fill(TRect{0, 0, 220, 157}, 0x000000);
    viewPtr_->Fill(TRect{5, 5, 10, 10}, 0xffffff);
    viewPtr_->Update(TRect{0, 0, 220, 157});
    Settle(0.1);
    QImage window = viewPtr_->grab().toImage();
    EXPECT_EQ(window.pixelColor(8, 8), QColor(Qt::white));
    EXPECT_EQ(window.pixelColor(30, 30), QColor(Qt::black));
    viewPtr_->SetText(QString::fromUtf8("无视频"));
    viewPtr_->Clear();
    EXPECT_EQ(viewPtr_->LastPainted(), QImage());
    int w = 0, h = 0;
    viewPtr_->HostSize(w, h);
    EXPECT_EQ(w, 220);
    EXPECT_EQ(h, 157);
}

}  // namespace
}  // namespace zv::test
