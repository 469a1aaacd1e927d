#include "app/main_app.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/media_item.h"
#include "profiles/data_adapter.h"

namespace zv {
namespace {

// The window with its dialogs answered by the test.
class TTestMainApp : public TMainApp {
  public:
    using TMainApp::TMainApp;
    bool answer = false;
    std::vector<QString> asked, told, opened;
    QStringList files;

  protected:
    bool Confirm(const QString& text) override {
        asked.push_back(text);
        return answer;
    }
    void Inform(const QString& text) override { told.push_back(text); }
    QStringList ChooseFiles() override { return files; }
    void OpenUrl(const QString& url) override { opened.push_back(url); }
};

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
    EXPECT_FALSE(w.actEffect->isVisible());
    EXPECT_FALSE(w.actChain->isVisible());
    EXPECT_FALSE(w.actAddClone->isVisible());
    EXPECT_EQ(w.actAddFile->toolTip(), QString("添加文件(s)"));
    EXPECT_EQ(w.actConvert->toolTip(), QString("开始转换所选项"));
    EXPECT_EQ(w.actClip->toolTip(), QString("编辑影片效果"));
    EXPECT_EQ(w.windowTitle(), QString("Zentrava 2.0.1"));
    EXPECT_EQ(w.centralWidget()->size(), QSize(1199, 650));
}

TEST(MainApp, MenusInOrderWithHiddenEntries) {
    TTestMainApp w;
    QStringList titles;
    for (QAction* a : w.menuBar()->actions()) titles << a->text() + (a->isVisible() ? "" : "#");
    EXPECT_EQ(titles, (QStringList{"   文件(&F)   ", "   编辑(&E)   ", "   转换(&C)   ",
                                   "   工具(&T)   #", "   帮助(&H)   "}));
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
                           "合并媒体#", "媒体剪辑", "编辑特效#", "增加转换方案#"}));
    EXPECT_EQ(entries(w.ConvertMenu()),
              (QStringList{"开始转换所选项目", "暂停转换", "停止转换", "-", "转换后动作"}));
    EXPECT_EQ(entries(w.AfterConvertMenu()), (QStringList{"无", "打开输出目录", "退出", "关机"}));
    EXPECT_TRUE(w.AfterConvertMenu()->actions()[0]->isChecked());
    EXPECT_EQ(entries(w.HelpMenu()), (QStringList{"在线帮助", "-", "客户反馈", "关于我们"}));
}

TEST(MainApp, ItemChangedEnablesTheItemActions) {
    TTestMainApp w;
    TPfDataAdapter& adapter = w.Adapter();
    ASSERT_FALSE(adapter.General().Catalogs.empty());
    const TProfile* profile = adapter.General().Catalogs.front().Adp->Profiles.front().get();
    ASSERT_NE(profile, nullptr);
    TMediaInfo item;
    adapter.SetCurrentItem(&item);
    // actEffect is hidden, and a hidden action never reports enabled.
    for (QAction* a : {w.actRmvItem, w.actClip, w.actItemProperty, w.actUnSelect})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(w.actConvert->isEnabled());  // no profile yet

    item.Profile = profile;
    adapter.SetCurrentItem(&item);
    EXPECT_TRUE(w.actConvert->isEnabled());

    item.Converting = true;
    adapter.SetCurrentItem(&item);
    for (QAction* a :
         {w.actRmvItem, w.actClip, w.actEffect, w.actItemProperty, w.actUnSelect, w.actConvert})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

    item.Converting = false;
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
    w.actConvert->setEnabled(false);
    adapter.ChooseProfile(profiles[0].get());
    EXPECT_TRUE(w.actConvert->isEnabled());
    adapter.ChooseProfile(profiles[1].get());
    EXPECT_FALSE(w.actConvert->isEnabled());
    adapter.SetCurrentItem(nullptr);
}

TEST(MainApp, StopAnsweredNoChangesNothing) {
    TTestMainApp w;
    w.OnBatchStarted(true);
    w.answer = false;
    w.actCvtStop->trigger();
    ASSERT_EQ(w.asked.size(), 1u);
    EXPECT_EQ(w.asked[0], QString("确定要停止所有转换中的任务吗？"));
    EXPECT_TRUE(w.actCvtPause->isEnabled());
    EXPECT_TRUE(w.actCvtStop->isEnabled());
    EXPECT_TRUE(w.ListConverting());
}

TEST(MainApp, ClosingWhileConvertingKeepsTheWindow) {
    TTestMainApp w;
    w.show();
    w.OnBatchStarted(true);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(w.told.size(), 1u);
    EXPECT_EQ(w.told[0],
              QString::fromUtf8("确认所有转换停止后关闭窗体!\r\n请停止所有转换中的任务然后重试."));
    w.OnBatchEnded();
    EXPECT_TRUE(w.close());
    EXPECT_EQ(w.told.size(), 1u);
}

TEST(MainApp, HelpPagesOpenInTheBrowser) {
    TTestMainApp w;
    w.actHelpOnline->trigger();
    w.actContactUs->trigger();
    w.actAboutUs->trigger();
    ASSERT_EQ(w.opened.size(), 3u);
    for (const QString& url : w.opened)
        EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
}

TEST(MainApp, OpenFilterOffersEachPatternInBothCases) {
    QString f = QtMediaFileFilter();
    QStringList parts = f.split(";;");
    ASSERT_EQ(parts.size(), 5);
    EXPECT_TRUE(parts[0].startsWith("Video/Audio/Picture Files (*.3gp *.3GP "));
    EXPECT_TRUE(parts[3].contains("*.png *.PNG"));
    EXPECT_EQ(parts[4], QString("All Files (*)"));
}

}  // namespace
}  // namespace zv
