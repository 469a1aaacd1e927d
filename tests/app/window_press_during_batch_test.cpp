// Pressing rows while a batch converts: the pressed item becomes the current
// one for the output panel, the play panel (which stops a running preview)
// and the actions, as at any other time, and the batch goes on to finish
// every file whole.
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "item/media_item.h"
#include "player/player.h"
#include "player/ui/play_control_frm.h"

namespace zv {
namespace {

using test::AppTest;
using test::SpinUntil;

class PressDuringBatchTest : public AppTest {
  protected:
    // A press where a user would click a row: on its name column.
    void Press(TVidoeItemFrm* row) {
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    }
    // What the window shows of the current item.
    void ExpectShown(TVidoeItemFrm* row) {
        TMediaInfo* info = &row->Info();
        EXPECT_EQ(window->Adapter().CurrentItem(), info);
        EXPECT_EQ(window->PlayControl()->Item(), info);
        ASSERT_NE(info->Profile, nullptr);
        EXPECT_EQ(window->CtrlPanel()->edtProfileName()->text().toStdString(),
                  info->Profile->FullName);
        // Removing stays off while the list converts, whichever row is pressed.
        EXPECT_FALSE(window->actRmvItem->isEnabled());
    }
};

TEST_F(PressDuringBatchTest, PressedRowsShowInThePanelsAndTheBatchFinishesEveryFile) {
    constexpr double kSeconds = 6.0;
    QStringList files;
    for (int i = 0; i < 2; ++i)
        files << QString::fromStdString(test::MakeMedia(dir.file("b" + std::to_string(i) + ".mp4"),
                                                        test::VideoAudio(kSeconds, "mpeg4")));
    AddAndWait(files, 2);
    TVideoListFrm* list = window->List();
    TVidoeItemFrm* first = list->Row(0);
    TVidoeItemFrm* second = list->Row(1);

    // A profile each, so that the output panel tells the rows apart.
    const TProfile* avi = test::ShippedProfile(window->Adapter(), "AVI");
    const TProfile* mp4 = test::ShippedProfile(window->Adapter(), "MP4 视频 (H.264");
    ASSERT_NE(avi, nullptr);
    ASSERT_NE(mp4, nullptr);
    Press(first);
    window->Adapter().ChooseProfile(avi);
    Press(second);
    window->Adapter().ChooseProfile(mp4);
    ASSERT_EQ(first->Info().Profile, avi);
    ASSERT_EQ(second->Info().Profile, mp4);

    window->actSelectAll->trigger();
    ASSERT_TRUE(window->actConvert->isEnabled());
    window->actConvert->trigger();
    ASSERT_TRUE(window->ListConverting());
    // Held in pause, so that the presses surely come during the batch.
    window->actCvtPause->trigger();
    ASSERT_EQ(first->lblStatu()->text(), QString("暂停中"));

    Press(first);
    ExpectShown(first);
    EXPECT_TRUE(first->Info().Converting);
    EXPECT_TRUE(second->Info().Converting);

    // A preview of the pressed item plays beside the paused conversion...
    window->PlayControl()->sbtbtnCanPlayClick();
    TFFPlayer* player = window->PlayControl()->FFPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return player->PlayState.load() == psPlay; }))
        << player->PlayState.load();
    // ... and stops when another row is pressed.
    Press(second);
    ExpectShown(second);
    EXPECT_NE(player->PlayState.load(), psPlay);
    EXPECT_TRUE(window->PlayControl()->sbtbtnCanPlay->isVisibleTo(window->PlayControl()));
    EXPECT_EQ(first->lblStatu()->text(), QString("暂停中"));
    EXPECT_EQ(second->lblStatu()->text(), QString("暂停中"));

    // Going on, with presses while it runs.
    window->actCvtPause->trigger();
    EXPECT_EQ(first->lblStatu()->text(), QString("转换中..."));
    for (int i = 0; i < 6 && window->ListConverting(); ++i) {
        Press(i % 2 ? second : first);
        QApplication::processEvents();
    }
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    EXPECT_EQ(first->lblStatu()->text(), QString("转换完成"));
    EXPECT_EQ(second->lblStatu()->text(), QString("转换完成"));
    EXPECT_TRUE(listAnswers->Warnings.empty());

    // Both files whole: every picture of the sources is in them.
    std::vector<std::filesystem::path> outputs = Outputs();
    ASSERT_EQ(outputs.size(), 2u);
    for (const auto& out : outputs) {
        int pictures = 0;
        double last = -1;
        test::ForEachVideoFrame(out.string(), [&](const AVFrame&, double t) {
            ++pictures;
            last = t;
        });
        EXPECT_GE(pictures, static_cast<int>(kSeconds * 25) - 2) << out;
        EXPECT_GT(last, kSeconds - 0.5) << out;
    }
    // And the press after the batch still shows the item.
    Press(first);
    EXPECT_EQ(window->Adapter().CurrentItem(), &first->Info());
    EXPECT_TRUE(window->actRmvItem->isEnabled());
}

}  // namespace
}  // namespace zv
