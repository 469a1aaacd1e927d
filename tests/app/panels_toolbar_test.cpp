/*
 * Builds the tool bar frame over a hand-made set of actions and menus and checks that its buttons
 * mirror them. The fixture creates the actions under one owner widget, hands them to the frame and
 * shows the owner, so each test starts from the same enabled and visible states. Picture tests
 * count pixels instead of comparing with stored images: coloured pixels tell the normal variant
 * from the grey one, and opaque pixels prove that a grey picture is not simply blank. The pause
 * tests rest on the action's data, which holds the index of the picture to show.
 */
#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include <gtest/gtest.h>

#include "app/tool_bar_frm.h"

namespace zv {
namespace {

QString ResourceDir() { return QCoreApplication::applicationDirPath() + "/Resource/"; }

// Pixels with some opacity whose channels differ.
int ColouredPixels(const QImage& source) {
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QRgb p = img.pixel(x, y);
            // Nearly transparent pixels are left out, so a faint tint at an antialiased edge does
            // not count as colour.
            if (qAlpha(p) < 16) continue;
            int r = qRed(p), g = qGreen(p), b = qBlue(p);
            // The spread between the strongest and weakest channel must exceed 8: (120, 120, 128)
            // still passes as grey, (120, 120, 129) counts as coloured.
            if (std::max({r, g, b}) - std::min({r, g, b}) > 8) ++n;
        }
    return n;
}

// Uses the same alpha limit of 16 as ColouredPixels. Each comparison adds 0 or 1 to the count.
int OpaquePixels(const QImage& source) {
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) >= 16;
    return n;
}

class ToolBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto make = [this](const char* name, const char* hint, bool enabled, bool visible) {
            auto* a = new QAction(QString::fromUtf8(name), &owner_);
            a->setObjectName(name);
            a->setToolTip(QString::fromUtf8(hint));
            a->setEnabled(enabled);
            a->setVisible(visible);
            return a;
        };
        // The last two arguments are enabled and visible. Only the add action starts enabled;
        // chain, effects and add clone start hidden, which the button order test relies on to see
        // both visibilities.
        acts_.AddFile = make("actAddFile", "添加文件(s)", true, true);
        acts_.RmvItem = make("actRmvItem", "移除所选项", false, true);
        acts_.Clip = make("actClip", "编辑影片效果", false, true);
        acts_.Chain = make("actChain", "链接所选文件[暂未开放]", false, false);
        acts_.Effects = make("actEffect", "影片效果", false, false);
        acts_.AddClone = make("actAddClone", "追加转换方案[暂未开放]", false, false);
        acts_.Convert = make("actConvert", "开始转换所选项", false, true);
        acts_.CvtPause = make("actCvtPause", "暂停转换", false, true);
        acts_.CvtStop = make("actCvtStop", "停止转换", false, true);
        // Stored before the frame is built, so the pause picture is already expected when a test
        // begins.
        acts_.CvtPause->setData(int(tpPause));
        acts_.pmMainFile = new QMenu(&owner_);
        acts_.pmMainFile->addAction(QString::fromUtf8("添加文件..."));
        acts_.pmMainFile->addAction(QString::fromUtf8("添加文件目录..."));
        acts_.pmMainRmv = new QMenu(&owner_);
        acts_.pmMainRmv->addAction(QString::fromUtf8("移除"));
        acts_.pmMainRmv->addAction(QString::fromUtf8("清空列表"));
        frm_ = std::make_unique<TToolBarFrm>(acts_, ResourceDir(), &owner_);
        owner_.resize(1199, 62);
        // The owner has to be on screen, because isVisible() of a child is false while its parent
        // is hidden.
        owner_.show();
    }

    // Members are destroyed in reverse order, so the frame goes first, while the owner and the
    // actions and menus parented to it are still alive.
    QWidget owner_;
    TToolBarActions acts_;
    std::unique_ptr<TToolBarFrm> frm_;
};

TEST_F(ToolBarTest, ButtonsInTheirOrderWithTheActionsHintsAndSizes) {
    const char* names[] = {"tbtnAddFile",  "tbtnRmvFile", "tbtnClip",  "tbtnChain", "tbtnEffects",
                           "tbtnAddClone", "tbtnConvert", "tbtnPause", "tbtnStop"};
    QAction* actions[] = {acts_.AddFile, acts_.RmvItem,  acts_.Clip,
                          acts_.Chain,   acts_.Effects,  acts_.AddClone,
                          acts_.Convert, acts_.CvtPause, acts_.CvtStop};
    // An assertion that ends the test, since the loop below indexes nine entries.
    ASSERT_EQ(frm_->Buttons().size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        QToolButton* b = frm_->Buttons()[i];
        EXPECT_EQ(b->objectName(), names[i]);
        EXPECT_EQ(b->defaultAction(), actions[i]);
        EXPECT_EQ(b->toolTip(), actions[i]->toolTip());
        EXPECT_EQ(b->size(), QSize(50, 49));
        EXPECT_EQ(b->isVisible(), actions[i]->isVisible()) << names[i];
    }
    // Dividers: one before the add button, then after remove and after add clone.
    QList<QAction*> all = frm_->stlbrOpps()->actions();
    ASSERT_EQ(all.size(), 12);
    // Nine buttons and three dividers make twelve actions: divider 0, add and remove at 1 and 2,
    // divider 3, four buttons at 4 to 7, divider 8, then convert, pause and stop at 9 to 11.
    for (int i : {0, 3, 8}) EXPECT_TRUE(all[i]->isSeparator()) << i;
    EXPECT_EQ(frm_->stlbrOpps()->iconSize(), QSize(43, 43));
}

TEST_F(ToolBarTest, AddAndRemoveDropDownTheirMenus) {
    QToolButton* add = frm_->ButtonOf(acts_.AddFile);
    QToolButton* rmv = frm_->ButtonOf(acts_.RmvItem);
    EXPECT_EQ(add->menu(), acts_.pmMainFile);
    // In this mode only the arrow part opens the menu; a click on the button itself still triggers
    // its default action.
    EXPECT_EQ(add->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(rmv->menu(), acts_.pmMainRmv);
    EXPECT_EQ(frm_->ButtonOf(acts_.Convert)->menu(), nullptr);
}

TEST_F(ToolBarTest, ShowsTheTwoInfoLabels) {
    EXPECT_EQ(frm_->InfoLabel(0)->text(),
              QString::fromUtf8("非常感谢您使用Zentrava系列视频转换软件!"));
    EXPECT_EQ(
        frm_->InfoLabel(1)->text(),
        QString::fromUtf8("操作提示：按住[Ctrl]或[Shift]可同时选中多个文件进行批量设置和转换"));
    EXPECT_GT(frm_->spnlInfo()->geometry().left(), frm_->stlbrOpps()->geometry().right());
}

TEST_F(ToolBarTest, EveryPictureHasAColouredAndAGreyVariant) {
    for (int i = 0; i < tpPictureCount; ++i) {
        QIcon icon = ToolBarPicture(ResourceDir(), i);
        QImage normal = icon.pixmap(QSize(43, 43), QIcon::Normal).toImage();
        QImage grey = icon.pixmap(QSize(43, 43), QIcon::Disabled).toImage();
        EXPECT_EQ(normal.size(), QSize(43, 43)) << i;
        // 50 is a low bar among the 43 x 43 = 1849 pixels of a picture: enough to rule out a blank
        // one without fixing its design.
        EXPECT_GT(ColouredPixels(normal), 50) << i;
        EXPECT_GT(OpaquePixels(grey), 50) << i;
        EXPECT_EQ(ColouredPixels(grey), 0) << i;
    }
    // The count is one past the last valid index, so it must give a null icon.
    EXPECT_TRUE(ToolBarPicture(ResourceDir(), tpPictureCount).isNull());
}

TEST_F(ToolBarTest, DisabledActionsGreyTheirButtons) {
    QToolButton* convert = frm_->ButtonOf(acts_.Convert);
    ASSERT_FALSE(convert->isEnabled());
    // Grabbed before the action is enabled, because the button takes its enabled state from the
    // action and would be repainted in colour.
    const QImage off = convert->grab().toImage();
    acts_.Convert->setEnabled(true);
    ASSERT_TRUE(convert->isEnabled());
    const QImage on = convert->grab().toImage();
    EXPECT_GT(ColouredPixels(on), 50);
    EXPECT_EQ(ColouredPixels(off), 0);
}

TEST_F(ToolBarTest, ThePauseButtonFollowsThePictureOfItsAction) {
    auto image = [](const QIcon& icon) { return icon.pixmap(QSize(43, 43)).toImage(); };
    const QImage pause = image(ToolBarPicture(ResourceDir(), tpPause));
    const QImage resume = image(ToolBarPicture(ResourceDir(), tpResume));
    // Without this check, two equal pictures would let every comparison below pass even if the
    // icon never changed.
    ASSERT_NE(pause, resume);
    EXPECT_EQ(image(acts_.CvtPause->icon()), pause);
    // Changing the data alone has to swap the icon, on the action and on the button that shows it;
    // no test code sets an icon.
    acts_.CvtPause->setData(int(tpResume));
    EXPECT_EQ(image(acts_.CvtPause->icon()), resume);
    EXPECT_EQ(image(frm_->ButtonOf(acts_.CvtPause)->icon()), resume);
    acts_.CvtPause->setData(int(tpPause));
    EXPECT_EQ(image(acts_.CvtPause->icon()), pause);
}

}  // namespace
}  // namespace zv
