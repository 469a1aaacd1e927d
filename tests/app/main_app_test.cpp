/*
 * Drives the main window through its actions and adapter and checks what follows: which actions
 * are enabled, what the menus hold, how a batch pauses, stops and blocks closing, and where the
 * helper windows open. The plain tests make a window of their own and set its state directly,
 * while the fixture tests add real files and convert them. The test window puts members in place
 * of dialogs: answer is the reply to a question, asked and told collect the texts shown, and
 * opened the pages requested. What happens after a batch is also tested by itself, with callbacks
 * standing in for the real folder, quit and power-off actions.
 */
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/after_convert.h"
#include "app/ctrl_panel_frm.h"
#include "app/item_detail_fm.h"
#include "app_fixture.h"
#include "item/media_item.h"
#include "profiles/ui/float_convert_form.h"

namespace zv {
namespace {

using test::AppTest;
using test::SpinUntil;
using test::TTestMainApp;

// Collects the window's own actions whose names start with "act" and that are off. Only direct
// children are searched, so actions belonging to menus or panels are left out, and the sorting
// makes the result independent of the order in which they were created.
std::vector<std::string> Disabled(const TMainApp& w) {
    std::vector<std::string> names;
    for (QAction* a : w.findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        if (a->objectName().startsWith("act") && !a->isEnabled())
            names.push_back(a->objectName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MainApp, ActionsAtStart) {
    TTestMainApp w;
    std::vector<std::string> expected{"actAddClone",     "actChain",    "actClearAll", "actClip",
                                      "actConvert",      "actCvtPause", "actCvtStop",  "actEffect",
                                      "actItemProperty", "actRmvItem"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Disabled(w), expected);
    // Hidden, which is also why it appears among the disabled ones above.
    EXPECT_FALSE(w.actEffect->isVisible());
    EXPECT_TRUE(w.actChain->isVisible());
    EXPECT_TRUE(w.actAddClone->isVisible());
    EXPECT_EQ(w.actChain->toolTip(), QString("链接所选文件"));
    EXPECT_EQ(w.actAddClone->toolTip(), QString("追加转换方案"));
    EXPECT_EQ(w.actAddFile->toolTip(), QString("添加文件(s)"));
    EXPECT_EQ(w.actRmvItem->toolTip(), QString("移除所选项"));
    EXPECT_EQ(w.actConvert->toolTip(), QString("开始转换所选项"));
    EXPECT_EQ(w.actCvtPause->toolTip(), QString("暂停转换"));
    EXPECT_EQ(w.actCvtStop->toolTip(), QString("停止转换"));
    EXPECT_EQ(w.actClip->toolTip(), QString("编辑影片效果"));
    EXPECT_EQ(w.windowTitle(), QString("Zentrava 2.0.1"));
    EXPECT_EQ(w.centralWidget()->size(), QSize(1199, 650));
    // Picture 6 goes with a batch that is not paused; the paused-batch tests below expect 10
    // during a pause.
    EXPECT_EQ(w.PausePicture(), 6);
}

TEST(MainApp, MenusInOrderWithHiddenEntries) {
    TTestMainApp w;
    QStringList titles;
    // Here "#" marks a hidden entry, not a disabled one, and a hidden separator would get it as
    // well.
    for (QAction* a : w.menuBar()->actions()) titles << a->text() + (a->isVisible() ? "" : "#");
    EXPECT_EQ(titles, (QStringList{"   文件(&F)   ", "   编辑(&E)   ", "   转换(&C)   ",
                                   "   工具(&T)   ", "   帮助(&H)   "}));
    auto entries = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << (a->isSeparator() ? QString("-") : a->text()) + (a->isVisible() ? "" : "#");
        return out;
    };
    EXPECT_EQ(entries(w.FileMenu()),
              (QStringList{"添加文件...", "添加文件目录...", "-", "属性#", "-", "退出"}));
    EXPECT_EQ(entries(w.EditMenu()),
              (QStringList{"移除所选项", "清空列表", "-", "选择所有项目", "取消全部选择", "-",
                           "合并媒体", "媒体剪辑", "编辑特效#", "增加转换方案"}));
    EXPECT_EQ(entries(w.ConvertMenu()),
              (QStringList{"开始转换所选项目", "暂停转换", "停止转换", "-", "显示转换预览",
                           "转换后动作", "保留转换列表"}));
    EXPECT_EQ(entries(w.AfterConvertMenu()), (QStringList{"无", "打开输出目录", "退出", "关机"}));
    // Doing nothing after a conversion is the default.
    EXPECT_TRUE(w.AfterConvertMenu()->actions()[0]->isChecked());
    EXPECT_EQ(entries(w.ToolsMenu()),
              (QStringList{"界面皮肤", "系统设置...", "-", "查看输出目录"}));
    EXPECT_EQ(entries(w.SkinMenu()), (QStringList{"Fashion", "Classic"}));
    EXPECT_EQ(entries(w.HelpMenu()), (QStringList{"在线帮助", "-", "客户反馈", "关于我们"}));
    EXPECT_EQ(entries(w.pmMainFile()), (QStringList{"添加文件...", "添加文件目录..."}));
    EXPECT_EQ(entries(w.pmMainRmv()), (QStringList{"移除", "清空列表"}));
}

TEST(MainApp, ItemChangedEnablesTheItemActions) {
    TTestMainApp w;
    TPfDataAdapter& adapter = w.Adapter();
    const TProfile* profile = test::ShippedProfile(adapter, "AVI");
    ASSERT_NE(profile, nullptr);
    TMediaInfo item;
    adapter.SetCurrentItem(&item);
    // actEffect is hidden, and a hidden action never reports enabled.
    for (QAction* a : {w.actRmvItem, w.actClip, w.actItemProperty, w.actUnSelect})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(w.actConvert->isEnabled());  // no profile yet

    item.Profile = profile;
    // The adapter holds only a pointer and cannot notice a changed field. Setting the same item
    // again has to notify the window all the same, or the actions would keep their old state.
    adapter.SetCurrentItem(&item);
    EXPECT_TRUE(w.actConvert->isEnabled());

    item.Converting = true;
    adapter.SetCurrentItem(&item);
    // A converting item turns off even the actions that need no profile. actEffect can be listed
    // here because a hidden action reports disabled in any case.
    for (QAction* a :
         {w.actRmvItem, w.actClip, w.actEffect, w.actItemProperty, w.actUnSelect, w.actConvert})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

    item.Converting = false;
    // Checks the state without an item, and also takes the pointer back before the local item
    // goes, which happens before the window is destroyed.
    adapter.SetCurrentItem(nullptr);
    EXPECT_FALSE(w.actRmvItem->isEnabled());
    EXPECT_FALSE(w.actConvert->isEnabled());
}

TEST(MainApp, ChosenProfileEnablesConvertOnlyForTheCurrentItemsProfile) {
    TTestMainApp w;
    TPfDataAdapter& adapter = w.Adapter();
    const auto& profiles = adapter.General().Catalogs.front().Adp->Profiles;
    ASSERT_GE(profiles.size(), 2u);
    TMediaInfo item;
    item.Profile = profiles[0].get();
    adapter.SetCurrentItem(&item);
    // Turned off by hand, so that the next check can only pass if choosing the profile turned it
    // on again.
    w.actConvert->setEnabled(false);
    adapter.ChooseProfile(profiles[0].get());
    EXPECT_TRUE(w.actConvert->isEnabled());
    // A profile other than the one the item holds turns converting off.
    adapter.ChooseProfile(profiles[1].get());
    EXPECT_FALSE(w.actConvert->isEnabled());
    // The item is a local and goes before the window, so the adapter must let go of it first.
    adapter.SetCurrentItem(nullptr);
}

TEST(MainApp, HelpPagesOpenInTheBrowser) {
    TTestMainApp w;
    w.actHelpOnline->trigger();
    w.actContactUs->trigger();
    w.actAboutUs->trigger();
    // Fatal, so that the loop below cannot pass on missing pages. Only the scheme of each address
    // is checked.
    ASSERT_EQ(w.opened.size(), 3u);
    for (const QString& url : w.opened)
        EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
}

TEST(MainApp, OpenFilterOffersEachPatternInBothCases) {
    // Every extension the open dialog must offer, in its group and order.
    const QStringList video = QString(
                                  "3gp asf avi avm avs dat flv mkv mov mp4 mpeg mpg nsv ogm rm "
                                  "rmvb tp ts vob wmv mts m2ts")
                                  .split(' ');
    const QStringList audio =
        QString("aac ac3 ape dts flac m4a mka mp2 mp3 mpa mpc ofr ogg ra tta wav wma").split(' ');
    const QStringList picture = QString("bmp gif jpeg jpg png").split(' ');
    // Gives each extension in lower and upper case: "mp4" becomes "*.mp4 *.MP4". A file dialog may
    // match names by case, and then CLIP.MP4 would not be offered under the lower-case pattern
    // alone.
    auto both = [](const QStringList& exts) {
        QStringList patterns;
        for (const QString& e : exts) patterns << "*." + e << "*." + e.toUpper();
        return "(" + patterns.join(' ') + ")";
    };
    // Qt separates the filters of one dialog with two semicolons.
    const QStringList parts = QtMediaFileFilter().split(";;");
    ASSERT_EQ(parts.size(), 5);
    // The combined group keeps the order video, audio, picture, so the comparison fails on a moved
    // extension as well as on a missing one.
    EXPECT_EQ(parts[0].toStdString(),
              ("Video/Audio/Picture Files " + both(video + audio + picture)).toStdString());
    EXPECT_EQ(parts[1].toStdString(), ("Video Files " + both(video)).toStdString());
    EXPECT_EQ(parts[2].toStdString(), ("Audio Files " + both(audio)).toStdString());
    EXPECT_EQ(parts[3].toStdString(), ("Picture Files " + both(picture)).toStdString());
    EXPECT_EQ(parts[4], QString("All Files (*)"));
}

TEST_F(AppTest, AddingAFolderEnablesClearAllAsFilesDo) {
    // The clip lies one folder deeper than the one added, so it is found only if the walk goes
    // into subfolders.
    std::filesystem::create_directories(dir.file("in/sub"));
    test::MakeMedia(dir.file("in/sub/a.mp4"), test::VideoAudio(0.5));
    test::MakeTextFile(dir.file("in/notes.txt"), "not media");
    EXPECT_FALSE(window->actClearAll->isEnabled());
    window->AddPaths({QString::fromStdString(dir.file("in"))});
    // Checked before waiting for the row: the actions turn on with the adding itself, not when
    // loading is finished.
    EXPECT_TRUE(window->actClearAll->isEnabled());
    EXPECT_TRUE(window->actSelectAll->isEnabled());
    // Two files lie in the tree, but the text file gets no row.
    ASSERT_TRUE(SpinUntil([&] { return window->List()->RowCount() == 1; }));
    EXPECT_EQ(window->List()->Row(0)->Info().SourceName, "a.mp4");
}

// A batch held in pause, so that it is still converting while the test looks.
class PausedBatchTest : public AppTest {
  protected:
    void StartPaused() {
        // A fatal failure while starting leaves this helper at once, so pause is not pressed
        // without a batch.
        ASSERT_NO_FATAL_FAILURE(StartALongBatch());
        window->actCvtPause->trigger();
        EXPECT_EQ(window->PausePicture(), 10);
    }
};

TEST_F(PausedBatchTest, ActionsFollowStartPauseAndResume) {
    StartPaused();
    EXPECT_FALSE(window->actConvert->isEnabled());
    EXPECT_TRUE(window->actCvtPause->isEnabled());
    EXPECT_TRUE(window->actCvtStop->isEnabled());
    EXPECT_FALSE(window->actRmvItem->isEnabled());
    EXPECT_FALSE(window->actClearAll->isEnabled());
    EXPECT_EQ(window->List()->Row(0)->lblStatu()->text(), QString("暂停中"));
    // The same action pauses and continues; which of the two it does depends on the state of the
    // batch.
    window->actCvtPause->trigger();
    EXPECT_EQ(window->PausePicture(), 6);
    EXPECT_EQ(window->List()->Row(0)->lblStatu()->text(), QString("转换中..."));
    window->actCvtPause->trigger();
}

TEST_F(PausedBatchTest, RemovingStaysOffWhileConvertingWhateverRowIsPressed) {
    std::string other = test::MakeMedia(dir.file("other.mp4"), test::VideoAudio(0.4));
    StartPaused();
    // The 2 is the number of rows to wait for in all, the long clip's row included.
    AddAndWait({QString::fromStdString(other)}, 2);
    TVideoListFrm* list = window->List();
    TVidoeItemFrm* idle = nullptr;
    // Picks the row by its flag, so the test does not depend on where the new file landed in the
    // list.
    for (int i = 0; i < list->RowCount(); ++i)
        if (!list->Row(i)->Info().Converting) idle = list->Row(i);
    ASSERT_NE(idle, nullptr);
    list->Select(idle->ItemName(), false, false);
    ASSERT_EQ(window->Adapter().CurrentItem(), &idle->Info());
    // The current item is idle, which would normally allow removing; the running batch takes
    // precedence over that.
    EXPECT_FALSE(window->actRmvItem->isEnabled());
    // Triggering a disabled QAction does nothing, so both rows stay.
    window->actRmvItem->trigger();
    EXPECT_EQ(list->RowCount(), 2);

    window->answer = true;
    window->actCvtStop->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    // The same press that left removing off during the batch turns it on now.
    list->Select(idle->ItemName(), false, false);
    EXPECT_TRUE(window->actRmvItem->isEnabled());
    window->actRmvItem->trigger();
    EXPECT_EQ(list->RowCount(), 1);
}

TEST_F(PausedBatchTest, StopAnsweredNoChangesNothing) {
    StartPaused();
    window->answer = false;
    window->actCvtStop->trigger();
    // The question is asked exactly once, and after a No the batch is still converting and still
    // paused.
    ASSERT_EQ(window->asked.size(), 1u);
    EXPECT_EQ(window->asked[0], QString("确定要停止所有转换中的任务吗？"));
    EXPECT_TRUE(window->actCvtPause->isEnabled());
    EXPECT_TRUE(window->actCvtStop->isEnabled());
    EXPECT_TRUE(window->ListConverting());
    EXPECT_EQ(window->List()->Row(0)->lblStatu()->text(), QString("暂停中"));

    window->answer = true;
    // Stopping works straight from the pause, without continuing first.
    window->actCvtStop->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    EXPECT_EQ(window->List()->Row(0)->lblStatu()->text(), QString("已终止"));
    EXPECT_FALSE(window->actCvtPause->isEnabled());
    EXPECT_FALSE(window->actCvtStop->isEnabled());
    EXPECT_TRUE(window->actClearAll->isEnabled());
}

TEST_F(PausedBatchTest, ClosingWhileConvertingKeepsTheWindow) {
    // Shown first, as the checks are about a visible window staying open.
    window->show();
    StartPaused();
    // QWidget::close returns false when the close event is refused.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(window->told.size(), 1u);
    EXPECT_EQ(window->told[0],
              QString::fromUtf8("确认所有转换停止后关闭窗体!\r\n请停止所有转换中的任务然后重试."));
    window->answer = true;
    window->actCvtStop->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    EXPECT_TRUE(window->close());
    // Still the one message from the refused attempt: closing with no batch running says nothing.
    EXPECT_EQ(window->told.size(), 1u);
}

TEST_F(PausedBatchTest, AStoppedBatchRunsNoAfterConversionAction) {
    int opened = 0;
    // Counts the calls instead of opening a folder; the count must still be 0 at the end.
    window->AfterConvert().OpenFolder = [&](const QString&) {
        ++opened;
        return true;
    };
    // The mode is set through the menu entry, so the link from the menu to the action is tested as
    // well.
    window->AfterConvertMenu()->actions()[1]->trigger();  // "打开输出目录"
    EXPECT_EQ(window->AfterConvert().Mode(), TAfterConvertAction::acOpenOutputDir);
    StartPaused();
    window->answer = true;
    window->actCvtStop->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    EXPECT_EQ(opened, 0);
}

TEST_F(AppTest, MissingOutputFolderIsMadeAndAnImpossibleOneIsReported) {
    std::string src = test::MakeMedia(dir.file("a.mp4"), test::VideoAudio(0.5));
    AddAndWait({QString::fromStdString(src)}, 1);
    window->actSelectAll->trigger();
    window->Adapter().ChooseProfile(test::ShippedProfile(window->Adapter(), "AVI"));

    // A file where the folder should be: nothing starts, the user is told.
    test::MakeTextFile(dir.file("blocked"), "x");
    // "blocked" is a regular file, so no folder can be made below it, whatever rights the tests
    // run with.
    window->Adapter().SetOutputDir(dir.file("blocked/out"));
    window->actConvert->trigger();
    EXPECT_FALSE(window->ListConverting());
    ASSERT_EQ(window->told.size(), 1u);
    EXPECT_TRUE(window->told[0].contains(QString::fromStdString(dir.file("blocked/out"))));

    // Both levels are missing, so the parent has to be made too. The selection and the profile
    // from before the refused start still apply.
    window->Adapter().SetOutputDir(dir.file("new/out"));
    window->actConvert->trigger();
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("new/out")));
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    EXPECT_EQ(window->List()->Row(0)->lblStatu()->text(), QString("转换完成"));
}

TEST(AfterConvert, ModesRunTheirActionOnlyAfterAnUnstoppedBatch) {
    QWidget owner;
    TAfterConvertAction a(&owner, [] { return QString("/tmp/out"); });
    int opened = 0, quit = 0, powered = 0;
    QString openedDir;
    a.OpenFolder = [&](const QString& d) {
        ++opened;
        openedDir = d;
        return true;
    };
    a.Quit = [&] { ++quit; };
    a.PowerOff = [&](QString&) {
        ++powered;
        return true;
    };
    // BatchEnded takes whether the batch was stopped. No mode has been set yet, so even a complete
    // batch runs nothing.
    a.BatchEnded(false);
    EXPECT_EQ(opened + quit + powered, 0);
    a.SetMode(TAfterConvertAction::acOpenOutputDir);
    // A stopped batch skips the action but keeps the mode: the next complete one opens the folder
    // without setting it again.
    a.BatchEnded(true);
    EXPECT_EQ(opened, 0);
    a.BatchEnded(false);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(openedDir, QString("/tmp/out"));
    a.SetMode(TAfterConvertAction::acExit);
    a.BatchEnded(false);
    EXPECT_EQ(quit, 1);
}

TEST(AfterConvert, AFolderNoProgramOpensIsSaidWithItsPath) {
    QWidget owner;
    TAfterConvertAction a(&owner, [] { return QString("/tmp/out"); });
    QStringList errors;
    // Returning false stands for a system on which no program takes the folder.
    a.OpenFolder = [](const QString&) { return false; };
    a.ShowError = [&](const QString& text) { errors << text; };
    a.SetMode(TAfterConvertAction::acOpenOutputDir);
    a.BatchEnded(false);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QString::fromUtf8("没有可以打开该目录的程序")));
    EXPECT_TRUE(errors[0].contains("/tmp/out"));
}

TEST(AfterConvert, PowerOffWaitsForTheCountdownAndCanBeCancelled) {
    QWidget owner;
    TAfterConvertAction a(&owner, [] { return QString(); });
    int powered = 0;
    QString shown;
    a.PowerOff = [&](QString& error) {
        ++powered;
        error = "refused";
        return false;
    };
    a.ShowError = [&](const QString& text) { shown = text; };
    a.SetMode(TAfterConvertAction::acPowerOff);
    EXPECT_EQ(a.CountdownSeconds(), 60);

    a.BatchEnded(false);
    EXPECT_TRUE(a.CountingDown());
    ASSERT_NE(a.CountdownBox(), nullptr);
    EXPECT_TRUE(a.CountdownBox()->isVisible());
    EXPECT_EQ(a.CountdownBox()->text(), TAfterConvertAction::CountdownText(60));
    // Rejecting the box ends the countdown, and PowerOff has not been called.
    a.CountdownBox()->reject();  // the user cancels
    EXPECT_FALSE(a.CountingDown());
    EXPECT_EQ(powered, 0);

    // One second instead of sixty keeps the wait short. The mode is not set again, so this also
    // shows that cancelling one countdown does not switch the action off for later batches.
    a.SetCountdownSeconds(1);
    a.BatchEnded(false);
    ASSERT_TRUE(SpinUntil([&] { return powered == 1; }));
    EXPECT_FALSE(a.CountingDown());
    // The reason written into the reference argument has to reach the user's message.
    EXPECT_TRUE(shown.contains("refused"));
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST(MainApp, ChooserOpensAboveTheProfileBoxOrWhereTheRowSays) {
    test::TTestMainApp w;
    w.show();
    // The chooser is not made with the window but when it is first asked for.
    ASSERT_EQ(w.Chooser(), nullptr);
    // With this flag set, the chooser opens at the position given next and not at the profile box.
    w.SetChooserFromRow(true);
    w.SetChooserPos(QPoint(300, 200));
    w.actPopupCvtWnd->trigger();
    ASSERT_NE(w.Chooser(), nullptr);
    EXPECT_TRUE(w.Chooser()->isVisible());
    EXPECT_EQ(w.Chooser()->pos(), QPoint(300, 200));
    // Hidden so that the second trigger has to open it again, this time at the other place.
    w.Chooser()->hide();

    w.SetChooserFromRow(false);
    TFloatConvertForm* first = w.Chooser();
    w.actPopupCvtWnd->trigger();
    EXPECT_EQ(w.Chooser(), first);  // made once
    QPoint box = w.CtrlPanel()->edtProfileName()->mapToGlobal(QPoint(0, 0));
    // The chooser's left edge is 4 pixels left of the box and its bottom ends 4 above it. With the
    // box at (500, 700) and a chooser 400 high, that is (496, 296).
    EXPECT_EQ(w.Chooser()->pos(), QPoint(box.x() - 4, box.y() - w.Chooser()->height() - 4));
    w.Chooser()->hide();
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST(MainApp, DetailWindowShowsTheClickedItemsText) {
    test::TTestMainApp w;
    w.show();
    EXPECT_EQ(w.Detail(), nullptr);
    w.SetDetailText("Format Name: avi");
    // There is no current item here, so the action is off and triggering it would do nothing.
    w.actItemProperty->setEnabled(true);
    w.actItemProperty->trigger();
    ASSERT_NE(w.Detail(), nullptr);
    EXPECT_TRUE(w.Detail()->isVisible());
    EXPECT_EQ(w.Detail()->mmoMdInfo()->toPlainText(), QString("Format Name: avi"));
    // An empty text is replaced by a fixed line, and triggering again refreshes the window that is
    // already open.
    w.SetDetailText("");
    w.actItemProperty->trigger();
    EXPECT_EQ(w.Detail()->mmoMdInfo()->toPlainText(), QString("No Datas"));
}

TEST(MainApp, OutputPanelAsksForTheChooserAboveItsProfileBox) {
    test::TTestMainApp w;
    w.show();
    // Set to the opposite first, to show that a request from the panel clears it; otherwise the
    // chooser would open at a row's position.
    w.SetChooserFromRow(true);
    emit w.CtrlPanel()->ChooserRequested();
    EXPECT_FALSE(w.ChooserFromRow());
    ASSERT_NE(w.Chooser(), nullptr);
    EXPECT_TRUE(w.Chooser()->isVisible());
    w.Chooser()->hide();
}

}  // namespace
}  // namespace zv
