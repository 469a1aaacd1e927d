// The window's keys: Delete removes the selected rows (not while they
// convert), Ctrl+A selects all, Enter opens the detail window, Space asks
// the preview to play or pause; Alt and a menu's letter opens that menu and
// Escape closes it.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "app/item_detail_fm.h"
#include "app_fixture.h"

namespace zv {
namespace {

using test::AppTest;
using test::SpinUntil;

// Sends key presses to the shown window and checks what they do to rows, menus and the detail
// window. Keys reach the widget that has the focus, so the tests call ShowAndFocusList first, and
// again after another window or a menu has taken the focus.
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

    // Only the request is counted. No preview has to play for this check.
    QSignalSpy playPause(list, &TVideoListFrm::PlayPauseRequested);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(playPause.count(), 1);

    // Narrows the selection from all three rows to one, so that it is clear which row's details
    // must open.
    list->Select(list->Row(1)->ItemName(), false, false);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_NE(window->Detail(), nullptr);
    EXPECT_TRUE(window->Detail()->isVisible());
    EXPECT_EQ(window->DetailText().toStdString(), list->Row(1)->Info().InfoText);
    window->Detail()->close();
    ShowAndFocusList();

    // The name is copied beforehand, because the row it comes from no longer exists after the key
    // press.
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
    // Paused so that the 20 s source cannot finish converting before Delete is pressed.
    window->actCvtPause->trigger();
    ShowAndFocusList();
    QTest::keyClick(window->List(), Qt::Key_Delete);
    EXPECT_EQ(window->List()->RowCount(), 1);
}

TEST_F(WindowKeysTest, AltAndALetterOpensItsMenu) {
    struct Case {
        Qt::Key key;
        // A pointer to a const member function, so the loop can ask the window for a different
        // menu in each case.
        QMenu* (TMainApp::*menu)() const;
        const char* caption;
    };
    const Case cases[] = {
        {Qt::Key_F, &TMainApp::FileMenu, "文件"},
        {Qt::Key_E, &TMainApp::EditMenu, "编辑"},
        {Qt::Key_C, &TMainApp::ConvertMenu, "转换"},
        {Qt::Key_H, &TMainApp::HelpMenu, "帮助"},
    };
    ShowAndFocusList();
    QMenuBar* bar = window->menuBar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QMenu* menu = (window.get()->*c.menu)();
        ASSERT_NE(menu, nullptr);
        // Looks for the caption inside the title, since a menu title can also hold the marked
        // shortcut letter.
        ASSERT_TRUE(menu->title().contains(QString::fromUtf8(c.caption)));
        ASSERT_FALSE(menu->isVisible());
        QTest::keyClick(window.get(), c.key, Qt::AltModifier);
        EXPECT_TRUE(SpinUntil([&] { return menu->isVisible(); }, 10000));
        EXPECT_EQ(bar->activeAction(), menu->menuAction());
        EXPECT_EQ(QApplication::activePopupWidget(), menu);
        QWidget* popup = QApplication::activePopupWidget();
        // An open popup takes the keyboard, so Escape goes to it, or to the window if none is
        // open.
        QTest::keyClick(popup ? popup : window.get(), Qt::Key_Escape);
        EXPECT_TRUE(SpinUntil([&] { return !menu->isVisible(); }, 10000));
        // Escape from the open menu leaves the bar itself selected; a second
        // one hands the keys back to the window.
        if (bar->activeAction()) QTest::keyClick(bar, Qt::Key_Escape);
        // Puts the focus back on the list, so that the next letter starts from the same state as
        // the first.
        ShowAndFocusList();
    }
}

}  // namespace
}  // namespace zv
