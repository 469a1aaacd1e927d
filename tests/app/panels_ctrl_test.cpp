#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ctrl_panel_frm.h"
#include "item/media_item.h"
#include "profiles/catalog_fixture.h"
#include "profiles/pftools.h"

namespace zv {
namespace {

// Answers the folder dialog with a prepared folder.
class TAnsweringBrowser : public IFolderBrowser {
  public:
    // The start folder is noted before the answer is looked at, so a cancelled call is counted
    // too. An empty answer plays the user's cancel: false is returned and chosen stays as it was.
    bool BrowseFolder(void*, const std::string& title, const std::string& start,
                      std::string& chosen) override {
        asked.push_back(start);
        if (answer.empty()) return false;
        chosen = answer;
        return true;
    }
    std::string answer;
    std::vector<std::string> asked;
};

// Collects the texts and folders the panel would show or open, in call order, so a test can check
// both how often and with what it was called.
class TTestCtrlPanel : public TCtrlPanelFrm {
  public:
    using TCtrlPanelFrm::TCtrlPanelFrm;
    std::vector<QString> messages, opened;

  protected:
    void ShowMessage(const QString& text) override { messages.push_back(text); }
    // Records the folder even when opens is false, so a test can tell a failed attempt from one
    // that was not made.
    bool OpenFolder(const QString& folder) override {
        opened.push_back(folder);
        return opens;
    }

  public:
    bool opens = true;  // a file manager took the folder
};

class CtrlPanelTest : public ::testing::Test {
  protected:
    // One category with one profile file, which Profile() relies on when it takes index 0 of both.
    // The folder "out" is only named here, not made; it exists once the panel does.
    void SetUp() override {
        tree_.Put("general.xml",
                  test::GeneralXml(test::CategoryXml("video", "0", "视频", {"a.xml"})));
        tree_.Put("a.xml", test::ProfileXml("A", ""));
        adapter_ = std::make_unique<TPfDataAdapter>(tree_.AppDir());
        outDir_ = tree_.Path("out");
        adapter_->SetOutputDir(outDir_);
        tools_ = std::make_unique<TPFTools>(&browser_);
    }
    // The first call fixes the moment the panel is built, so adapter settings meant for its start
    // must come before it. After panel_.reset() a call would build a new panel.
    TTestCtrlPanel& Panel() {
        if (!panel_) panel_ = std::make_unique<TTestCtrlPanel>(adapter_.get(), tools_.get());
        return *panel_;
    }
    // The profile belongs to the adapter, so the pointer must not outlive adapter_.
    const TProfile* Profile() { return adapter_->General().Catalogs[0].Adp->Profiles[0].get(); }
    // Types into the folder box and leaves it, as a user does.
    void TypeFolder(const std::string& text) {
        // setText does not emit editingFinished, so the signal is sent by hand; no focus or shown
        // window is needed.
        Panel().edtOutputBro()->setText(QString::fromStdString(text));
        emit Panel().edtOutputBro()->editingFinished();
    }

    // Members are destroyed in reverse order: the panel goes before the tools and the adapter it
    // was given pointers to, and the tools before browser_. Keep this order when adding members.
    test::CatalogTree tree_;
    std::unique_ptr<TPfDataAdapter> adapter_;
    std::string outDir_;
    TAnsweringBrowser browser_;
    std::unique_ptr<TPFTools> tools_;
    std::unique_ptr<TTestCtrlPanel> panel_;
};

TEST_F(CtrlPanelTest, HasItsCaptionsHintsAndInitialTexts) {
    TTestCtrlPanel& p = Panel();
    EXPECT_EQ(p.lblProfile()->text(), QString::fromUtf8("选择转换方案:"));
    EXPECT_TRUE(p.edtProfileName()->isReadOnly());
    EXPECT_EQ(p.edtProfileName()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(p.btnOpenCvtWnd()->toolTip(), QString::fromUtf8("选择转换方案"));
    EXPECT_EQ(p.lblOutput()->text(), QString::fromUtf8("输出文件目录:"));
    EXPECT_EQ(p.edtOutputBro()->maxLength(), 255);
    EXPECT_EQ(p.btnOutputOpen()->text(), QString::fromUtf8("打开"));
    EXPECT_EQ(p.btnOutputOpen()->toolTip(), QString::fromUtf8("打开输出文件目录"));
    EXPECT_TRUE(p.mmoLog()->isReadOnly());
    // The exact match also shows that making the output folder at the start logged nothing.
    EXPECT_EQ(p.mmoLog()->toPlainText(), QString::fromUtf8("系统操作日志"));
    EXPECT_EQ(p.btnPopupLogFile()->toolTip(), QString::fromUtf8("点击查看日志详情"));
    EXPECT_TRUE(p.btnPopupLogFile()->isHidden());
    EXPECT_EQ(p.edtProfileName()->text(), "");
}

TEST_F(CtrlPanelTest, CreatesAMissingOutputFolderAndShowsIt) {
    // Must come before the first Panel() call. Nothing here makes "docs" either, so the whole path
    // has to be created.
    adapter_->SetOutputDir(tree_.Path("docs/Video Converter"));
    Panel();
    EXPECT_TRUE(std::filesystem::is_directory(tree_.Path("docs/Video Converter")));
    EXPECT_EQ(Panel().edtOutputBro()->text().toStdString(), tree_.Path("docs/Video Converter"));
    EXPECT_EQ(Panel().mmoLog()->toPlainText(), QString::fromUtf8("系统操作日志"));
}

TEST_F(CtrlPanelTest, AnOutputFolderThatCannotBeMadeIsLogged) {
    // A plain file stands where a parent folder is needed, so creation fails whatever rights the
    // test runs with.
    tree_.Write("file", "x");
    adapter_->SetOutputDir(tree_.Path("file/sub"));
    QString log = Panel().mmoLog()->toPlainText();
    EXPECT_TRUE(
        log.contains(QString::fromStdString("***无法创建输出文件目录 " + tree_.Path("file/sub"))))
        << log.toStdString();
}

TEST_F(CtrlPanelTest, TheLogTakesAppendedAndReplacedTextsFromTheAdapter) {
    Panel();
    // One call with a line break gives two lines: with the first caption line that makes 3 blocks.
    adapter_->AppendLog("第一行\n第二行");
    EXPECT_EQ(Panel().mmoLog()->toPlainText(), QString::fromUtf8("系统操作日志\n第一行\n第二行"));
    EXPECT_EQ(Panel().mmoLog()->blockCount(), 3);
    adapter_->SetLog("新的");
    EXPECT_EQ(Panel().mmoLog()->toPlainText(), QString::fromUtf8("新的"));
    // From here on panel_ is used no more, since Panel() would make a new one to receive the line.
    panel_.reset();
    adapter_->AppendLog("after");  // kept by the adapter, not sent to a destroyed panel
}

struct ProfileBoxCase {
    const char* name;
    int item;  // 0 none, 1 without profile, 2 with profile
    const char* shown;
};

class ProfileBoxTest : public CtrlPanelTest,
                       public ::testing::WithParamInterface<ProfileBoxCase> {};

TEST_P(ProfileBoxTest, ShowsTheCurrentItemsProfile) {
    // The old text makes the "None" case meaningful: an empty box then means it was cleared, not
    // that it was never filled.
    Panel().edtProfileName()->setText("old");
    TMediaItem item;
    if (GetParam().item == 2) item.ApplyProfile(Profile());
    // The adapter is handed a pointer to the local item's data. In the "Profile" case the box
    // joins the profile's name "A" and its category's name "视频" from SetUp.
    adapter_->SetCurrentItem(GetParam().item ? &item.Info() : nullptr);
    EXPECT_EQ(Panel().edtProfileName()->text(), QString::fromUtf8(GetParam().shown));
    // The item ends with this test body while the adapter lives on in the fixture, so the pointer
    // is withdrawn first.
    adapter_->SetCurrentItem(nullptr);
}

// The last argument names each case after its name field, so those must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Items, ProfileBoxTest,
                         ::testing::Values(ProfileBoxCase{"None", 0, ""},
                                           ProfileBoxCase{"NoProfile", 1,
                                                          "请为媒体文件选择转换方案"},
                                           ProfileBoxCase{"Profile", 2, "A 视频"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CtrlPanelTest, AChosenProfileShowsInTheProfileBox) {
    Panel();
    // No item is current here: the choice alone must reach the box.
    adapter_->ChooseProfile(Profile());
    EXPECT_EQ(Panel().edtProfileName()->text(), QString::fromUtf8("A 视频"));
}

TEST_F(CtrlPanelTest, ButtonAndPressOnTheProfileBoxAskForTheChooser) {
    QSignalSpy spy(&Panel(), &TCtrlPanelFrm::ChooserRequested);
    Panel().btnOpenCvtWnd()->click();
    QTest::mouseClick(Panel().edtProfileName(), Qt::LeftButton);
    // One request from the button and one from the box; the release that mouseClick also sends
    // adds none.
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(CtrlPanelTest, AFolderThatDoesNotExistIsRefusedAndTheOldOneKept) {
    Panel();
    TypeFolder(tree_.Path("nowhere"));
    ASSERT_EQ(Panel().messages.size(), 1u);
    EXPECT_EQ(Panel().messages[0], QString::fromUtf8("路径不存在或发生错误!"));
    EXPECT_EQ(Panel().edtOutputBro()->text().toStdString(), outDir_);
    EXPECT_EQ(adapter_->OutputDir(), outDir_);
    // Leaving the restored box again says nothing more.
    emit Panel().edtOutputBro()->editingFinished();
    EXPECT_EQ(Panel().messages.size(), 1u);
}

TEST_F(CtrlPanelTest, AnExistingFolderBecomesTheOutputFolder) {
    tree_.MakeDir("other");
    Panel();
    TypeFolder(tree_.Path("other"));
    EXPECT_TRUE(Panel().messages.empty());
    EXPECT_EQ(adapter_->OutputDir(), tree_.Path("other"));
}

TEST_F(CtrlPanelTest, BrowsingStartsAtTheOutputFolderAndTakesTheChoice) {
    tree_.MakeDir("picked");
    Panel();
    browser_.answer = "";
    Panel().BrowseOutputFolder();  // cancelled
    EXPECT_EQ(adapter_->OutputDir(), outDir_);
    browser_.answer = tree_.Path("picked");
    Panel().BrowseOutputFolder();
    // Both dialogs start at outDir_, because the cancelled first one changed nothing and the
    // second choice takes effect only after its start was recorded.
    EXPECT_EQ(browser_.asked, (std::vector<std::string>{outDir_, outDir_}));
    EXPECT_EQ(adapter_->OutputDir(), tree_.Path("picked"));
    EXPECT_EQ(Panel().edtOutputBro()->text().toStdString(), tree_.Path("picked"));
}

TEST_F(CtrlPanelTest, OpenShowsAnExistingFolderOrTheMessage) {
    Panel().btnOutputOpen()->click();
    EXPECT_EQ(Panel().opened, std::vector<QString>{QString::fromStdString(outDir_)});
    // The folder vanishes after a successful open, so the second click must look at the disk
    // again: opened stays at 1 and a message comes instead.
    std::filesystem::remove_all(outDir_);
    Panel().btnOutputOpen()->click();
    EXPECT_EQ(Panel().opened.size(), 1u);
    EXPECT_EQ(Panel().messages, std::vector<QString>{QString::fromUtf8("路径不存在或发生错误!")});
}

TEST_F(CtrlPanelTest, TheLogFollowsNewLinesUnlessScrolledUp) {
    // Lines written before the panel is shown (the start-up arguments' lines).
    for (int i = 0; i < 200; ++i) Panel().AppendLine("启动行 " + std::to_string(i));
    // Kept low so that 200 lines cannot fit; the check of maximum() below confirms there is
    // something to scroll.
    Panel().resize(700, 200);
    Panel().show();
    // Layout and scroll range settle in the event loop, so the bar is read only after events have
    // run.
    QApplication::processEvents();
    QScrollBar* bar = Panel().mmoLog()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    Panel().AppendLine("转换行");
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolled up (the last line out of sight): the place is kept while lines come.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    const int kept = bar->value();
    // Without this the next checks would prove nothing, as a bar already at its end cannot show
    // whether it was left alone.
    ASSERT_LT(kept, bar->maximum());
    for (int i = 0; i < 5; ++i) Panel().AppendLine("更多");
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), kept);
    EXPECT_LT(bar->value(), bar->maximum());

    // Back at the end: followed again.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    Panel().AppendLine("最后");
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(CtrlPanelTest, OpenWithNoFileManagerSaysSoAndShowsThePath) {
    // The folder itself exists, so the failure comes from the opening alone and gets a different
    // message from that of a missing path.
    Panel().opens = false;
    Panel().btnOutputOpen()->click();
    ASSERT_EQ(Panel().opened.size(), 1u);
    ASSERT_EQ(Panel().messages.size(), 1u);
    EXPECT_TRUE(Panel().messages[0].startsWith(QString::fromUtf8("没有可以打开该目录的程序")));
    EXPECT_TRUE(Panel().messages[0].contains(QString::fromStdString(outDir_)));
}

}  // namespace
}  // namespace zv
