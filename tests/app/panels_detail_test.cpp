/*
 * Tests the detail window in three steps: how it looks when just built, what ShowDetail writes
 * into its memo, and when that call is ignored. The tests that call ShowDetail use a subclass
 * overriding IsActive, so the test and not the desktop decides whether the window counts as
 * active. Its flag starts as false, which lets the first text through.
 */
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/item_detail_fm.h"

namespace zv {
namespace {

// The window manager's answer to "is the detail window the active one".
class TDetailWithDesk : public TItmDetailFM {
  public:
    using TItmDetailFM::TItmDetailFM;
    bool active = false;

  protected:
    bool IsActive() const override { return active; }
};

TEST(DetailWindowTest, HasItsCaptionSizeAndInitialText) {
    QWidget owner;
    TItmDetailFM fm(&owner);
    EXPECT_EQ(fm.windowTitle(), QString::fromUtf8("媒体文件信息"));
    EXPECT_EQ(fm.size(), QSize(464, 262));
    EXPECT_TRUE(fm.windowFlags() & Qt::Tool);
    EXPECT_FALSE(fm.isModal());
    EXPECT_FALSE(fm.mmoMdInfo()->isEnabled());
    EXPECT_EQ(fm.mmoMdInfo()->focusPolicy(), Qt::NoFocus);
    // The memo is disabled, so its text is painted from the palette's Disabled group; a colour set
    // for the active group would not show.
    EXPECT_EQ(fm.mmoMdInfo()->palette().color(QPalette::Disabled, QPalette::Text),
              QColor(0x80, 0, 0));
    EXPECT_EQ(fm.mmoMdInfo()->toPlainText(), QString::fromUtf8("暂无信息"));
    EXPECT_EQ(fm.parentWidget(), &owner);
}

TEST(DetailWindowTest, ShowsTheTextOrNoDatas) {
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    TDetailWithDesk fm(&owner);
    fm.ShowDetail("");
    EXPECT_TRUE(fm.isVisible());
    EXPECT_EQ(fm.mmoMdInfo()->toPlainText(), "No Datas");
    fm.ShowDetail("第二个缩略图的信息");
    EXPECT_EQ(fm.mmoMdInfo()->toPlainText(), QString::fromUtf8("第二个缩略图的信息"));
    // Centred on its owner.
    EXPECT_LE((fm.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 4);
}

TEST(DetailWindowTest, WhileActiveAnotherThumbnailChangesNothing) {
    QWidget owner;
    TDetailWithDesk fm(&owner);
    fm.ShowDetail("first");
    // Set only after "first" is in place. "second" is then dropped, not kept for later: the next
    // inactive call shows "third".
    fm.active = true;
    fm.ShowDetail("second");
    EXPECT_EQ(fm.mmoMdInfo()->toPlainText(), "first");
    fm.active = false;
    fm.ShowDetail("third");
    EXPECT_EQ(fm.mmoMdInfo()->toPlainText(), "third");
}

}  // namespace
}  // namespace zv
