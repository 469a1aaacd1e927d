// The window's keys: Delete removes the selected rows (not while they
// convert), Ctrl+A selects all, Enter opens the detail window, Space asks
// the preview to play or pause.
#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include "app/item_detail_fm.h"
#include "app_fixture.h"

namespace zv {
namespace {

using test::AppTest;
using test::SpinUntil;

class WindowKeysTest : public AppTest {
  protected:
    void ShowAndFocusList() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->List()->setFocus();
        QApplication::processEvents();
    }
};

TEST_F(WindowKeysTest, TheUsualKeysActOnTheList) {
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << QString::fromStdString(
            test::MakeMedia(dir.file("k" + std::to_string(i) + ".mp4"), test::VideoAudio(0.4)));
    AddAndWait(files, 3);
    ShowAndFocusList();
    TVideoListFrm* list = window->List();

    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->Selection().Count(), 3);

    QSignalSpy playPause(list, &TVideoListFrm::PlayPauseRequested);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(playPause.count(), 1);

    list->Select(list->Row(1)->ItemName(), false, false);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_NE(window->Detail(), nullptr);
    EXPECT_TRUE(window->Detail()->isVisible());
    EXPECT_EQ(window->DetailText().toStdString(), list->Row(1)->Info().InfoText);
    window->Detail()->close();
    ShowAndFocusList();

    const std::string gone = list->Row(1)->ItemName();
    list->Select(gone, false, false);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->RowCount(), 2);
    EXPECT_EQ(list->RowOf(gone), nullptr);
}

TEST_F(WindowKeysTest, DeleteRemovesNothingWhileConverting) {
    std::string src = test::MakeMedia(dir.file("long.mp4"), test::VideoAudio(20.0));
    AddAndWait({QString::fromStdString(src)}, 1);
    window->actSelectAll->trigger();
    window->Adapter().ChooseProfile(test::ShippedProfile(window->Adapter(), "AVI"));
    window->actConvert->trigger();
    ASSERT_TRUE(window->ListConverting());
    window->actCvtPause->trigger();
    ShowAndFocusList();
    QTest::keyClick(window->List(), Qt::Key_Delete);
    EXPECT_EQ(window->List()->RowCount(), 1);
}

}  // namespace
}  // namespace zv
