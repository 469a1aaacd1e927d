/*
 * Drives the profile chooser with hand-made mouse, enter and leave events, then checks its text
 * cutting separately. Hovering a category fills the profile list, hovering a profile selects it,
 * and a click reports the selected profile to the subscriber and hides the form. Entering a scroll
 * button starts a timer whose ticks move that same selection, and leaving stops it. Tests that
 * need profiles call HoverCategory first, because the list starts empty.
 */
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/ui/float_convert_form.h"
#include "profiles/ui/text_cut.h"
#include "ui_fixture.h"

namespace zv {
namespace {

// The catalog has four categories, at rows 0 to 3, with 8, 9, 2 and 0 profiles; the row numbers
// and counts in the tests depend on this. Chosen profiles are recorded in chosen_ through the
// output panel's subscription.
class ChooserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::App();
        Adapter().SubscribeProfileChosen(pcsOutputPanel,
                                         [this](const TProfile* p) { chosen_.push_back(p); });
        form_ = std::make_unique<TFloatConvertForm>(&Adapter());
        form_->show();
    }
    TPfDataAdapter& Adapter() { return catalog_.Adapter(); }

    // sendEvent delivers the event before it returns, so a test can check the effect on the next
    // line without running the event loop. The position is relative to the receiving widget.
    static void Send(QWidget* to, QEvent::Type type, QPoint pos) {
        QMouseEvent e(type, QPointF(pos), QPointF(to->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(),
                      Qt::NoModifier);
        QCoreApplication::sendEvent(to, &e);
    }
    // visualItemRect answers in viewport coordinates, which is why the events for the lists go to
    // the viewport and not to the list widget. The row has to exist.
    static QPoint Centre(QListWidget* list, int row) {
        return list->visualItemRect(list->item(row)).center();
    }
    void HoverCategory(int row) {
        Send(form_->lstCatelog()->viewport(), QEvent::MouseMove, Centre(form_->lstCatelog(), row));
    }
    void HoverProfile(int row) {
        Send(form_->lstProfiles()->viewport(), QEvent::MouseMove,
             Centre(form_->lstProfiles(), row));
    }
    static void Enter(QWidget* w) {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(w->mapToGlobal(QPoint(1, 1))));
        QCoreApplication::sendEvent(w, &e);
    }
    static void Leave(QWidget* w) {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    }
    // Qt keeps the current item and the selection apart, so a row counts only when it is both;
    // otherwise the result is -1.
    int CurrentProfileRow() const {
        QListWidgetItem* item = form_->lstProfiles()->currentItem();
        return item && item->isSelected() ? form_->lstProfiles()->row(item) : -1;
    }
    const TProfile* CatalogProfile(int category, int i) {
        return catalog_.Adapter().General().Catalogs[category].Adp->Profiles[i].get();
    }

    // The form is declared after the catalog and so destroyed first, while the adapter it was
    // given still exists.
    test::ChooserCatalog catalog_;
    std::unique_ptr<TFloatConvertForm> form_;
    std::vector<const TProfile*> chosen_;
};

TEST_F(ChooserTest, HasItsSizeCaptionsAndTheCategoriesOfTheCatalog) {
    EXPECT_EQ(form_->size(), QSize(492, 409));
    EXPECT_TRUE(form_->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form_->scrlbxCatelog()->width(), 153);
    EXPECT_EQ(form_->spnlCattitle()->text(), QString::fromUtf8("转换分类"));
    EXPECT_EQ(form_->btnScrollUP()->text(), QString::fromUtf8("上一项"));
    EXPECT_EQ(form_->btnScrollDown()->text(), QString::fromUtf8("下一项"));
    EXPECT_EQ(form_->btnScrollUP()->height(), 24);
    EXPECT_EQ(form_->tmrScrollUP()->interval(), 100);
    EXPECT_EQ(form_->tmrSrollDown()->interval(), 100);
    EXPECT_FALSE(form_->tmrScrollUP()->isActive());
    QListWidget* cats = form_->lstCatelog();
    ASSERT_EQ(cats->count(), 4);
    // A row's text joins the category's name, icon and view name with commas.
    EXPECT_EQ(cats->item(0)->text(), QString::fromUtf8("few,0,八个"));
    EXPECT_EQ(cats->item(3)->text(), QString::fromUtf8("none,3,空"));
    EXPECT_EQ(cats->visualItemRect(cats->item(0)).height(), 34);
    EXPECT_EQ(form_->lstProfiles()->count(), 0);
}

TEST_F(ChooserTest, HoveringACategoryListsItsProfiles) {
    HoverCategory(1);
    EXPECT_EQ(form_->lstCatelog()->currentRow(), 1);
    QListWidget* list = form_->lstProfiles();
    ASSERT_EQ(list->count(), 9);
    for (int i = 0; i < 9; ++i) {
        // The text comes from the position in the category and not from the profile's name, so
        // each filled category starts with "Profile0".
        EXPECT_EQ(list->item(i)->text(), QString("Profile%1").arg(i));
        // Compares addresses: a row has to lead to the catalog's own profile object, not to a
        // copy.
        EXPECT_EQ(form_->ProfileAt(i), CatalogProfile(1, i));
    }
    EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 44);
    HoverCategory(3);
    EXPECT_EQ(list->count(), 0);
}

TEST_F(ChooserTest, HoveringTheSelectedCategoryAgainDoesNotRefill) {
    HoverCategory(0);
    HoverProfile(3);
    ASSERT_EQ(CurrentProfileRow(), 3);
    HoverCategory(0);
    EXPECT_EQ(CurrentProfileRow(), 3);  // a refill would have cleared it
    // A press counts as a hover.
    Send(form_->lstCatelog()->viewport(), QEvent::MouseButtonPress, Centre(form_->lstCatelog(), 2));
    // Two rows instead of eight show that the press switched to category 2.
    EXPECT_EQ(form_->lstProfiles()->count(), 2);
}

TEST_F(ChooserTest, HoveringAProfileSelectsItUnlessItsTextWasTheLastHovered) {
    HoverCategory(0);
    HoverProfile(0);
    EXPECT_EQ(CurrentProfileRow(), 0);
    HoverProfile(2);
    EXPECT_EQ(CurrentProfileRow(), 2);
    // Row 0 is selected a second time because row 2 was hovered in between and its text became the
    // last one.
    HoverProfile(0);
    EXPECT_EQ(CurrentProfileRow(), 0);
    // Every category's first row is "Profile0": right after the old one it is
    // not selected again.
    HoverCategory(2);
    HoverProfile(0);
    EXPECT_EQ(CurrentProfileRow(), -1);
    HoverProfile(1);
    EXPECT_EQ(CurrentProfileRow(), 1);
}

TEST_F(ChooserTest, HoveringOutsideTheItemsChangesNothing) {
    HoverCategory(2);
    // Four rows of 34 pixels end near 136, so y = 380 lies below them.
    Send(form_->lstCatelog()->viewport(), QEvent::MouseMove, QPoint(20, 380));
    EXPECT_EQ(form_->lstCatelog()->currentRow(), 2);
    EXPECT_EQ(form_->lstProfiles()->count(), 2);
}

TEST_F(ChooserTest, ClickingASelectedProfileChoosesItAndHides) {
    HoverCategory(2);
    HoverProfile(1);
    QPoint at = Centre(form_->lstProfiles(), 1);
    Send(form_->lstProfiles()->viewport(), QEvent::MouseButtonPress, at);
    Send(form_->lstProfiles()->viewport(), QEvent::MouseButtonRelease, at);
    ASSERT_EQ(chosen_.size(), 1u);
    EXPECT_EQ(chosen_[0], CatalogProfile(2, 1));
    EXPECT_FALSE(form_->isVisible());
}

TEST_F(ChooserTest, ClickingWithoutASelectionChoosesNothing) {
    HoverCategory(2);
    // Only a release is sent, with no hover before it, so no row is selected; two rows of 44
    // pixels end near 88, well above y = 300.
    Send(form_->lstProfiles()->viewport(), QEvent::MouseButtonRelease, QPoint(50, 300));
    EXPECT_TRUE(chosen_.empty());
    EXPECT_TRUE(form_->isVisible());
}

struct ScrollCase {
    int category;
    bool enabled;
};

// ChooserTest is a plain fixture, so the parameter comes in through WithParamInterface instead of
// TestWithParam.
class ScrollButtonsTest : public ChooserTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollButtonsTest, AreOnFromNineProfiles) {
    HoverCategory(GetParam().category);
    EXPECT_EQ(form_->btnScrollUP()->isEnabled(), GetParam().enabled);
    EXPECT_EQ(form_->btnScrollDown()->isEnabled(), GetParam().enabled);
    // Entering an enabled button runs its timer, leaving stops it.
    Enter(form_->btnScrollDown());
    EXPECT_EQ(form_->tmrSrollDown()->isActive(), GetParam().enabled);
    EXPECT_FALSE(form_->tmrScrollUP()->isActive());
    Leave(form_->btnScrollDown());
    EXPECT_FALSE(form_->tmrSrollDown()->isActive());
    Enter(form_->btnScrollUP());
    EXPECT_EQ(form_->tmrScrollUP()->isActive(), GetParam().enabled);
    Leave(form_->btnScrollUP());
    EXPECT_FALSE(form_->tmrScrollUP()->isActive());
}

// The categories hold 8, 9, 2 and 0 profiles, so the first two cases sit on either side of the
// limit.
INSTANTIATE_TEST_SUITE_P(Counts, ScrollButtonsTest,
                         ::testing::Values(ScrollCase{0, false}, ScrollCase{1, true},
                                           ScrollCase{2, false}, ScrollCase{3, false}));

TEST_F(ChooserTest, TimerTicksMoveTheSelectionWithinTheList) {
    HoverCategory(1);
    form_->ScrollUpTick();  // no selection: up does nothing
    EXPECT_EQ(CurrentProfileRow(), -1);
    form_->ScrollDownTick();  // from none the first
    EXPECT_EQ(CurrentProfileRow(), 0);
    form_->ScrollUpTick();  // not above the first
    EXPECT_EQ(CurrentProfileRow(), 0);
    // Twelve ticks from row 0 would pass the end of a list of nine, so the selection has to stop
    // at row 8.
    for (int i = 0; i < 12; ++i) form_->ScrollDownTick();
    EXPECT_EQ(CurrentProfileRow(), 8);  // not past the last
    form_->ScrollUpTick();
    EXPECT_EQ(CurrentProfileRow(), 7);
    HoverCategory(3);
    // With no profiles listed, both ticks have to return without selecting anything.
    form_->ScrollUpTick();
    form_->ScrollDownTick();
    EXPECT_EQ(form_->lstProfiles()->count(), 0);
}

TEST_F(ChooserTest, AHoveredDownButtonKeepsMovingTheSelectionUntilLeft) {
    HoverCategory(1);
    Enter(form_->btnScrollDown());
    // qWaitFor runs the event loop so that the 100 ms timer can fire. The first tick selects row
    // 0, so row 2 takes three; the test is for at least 2 because more ticks may pass between two
    // checks, and 10000 ms is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return CurrentProfileRow() >= 2; }, 10000));
    Leave(form_->btnScrollDown());
    const int row = CurrentProfileRow();
    Enter(form_->btnScrollUP());
    // Equality is enough here: ticks upwards stop at row 0, so the value cannot be passed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return CurrentProfileRow() == 0; }, 10000));
    Leave(form_->btnScrollUP());
    EXPECT_GE(row, 2);
}

TEST_F(ChooserTest, ShowingAgainRefillsTheCategoriesAndKeepsTheListedOneMarked) {
    HoverCategory(1);
    form_->hide();
    form_->show();
    EXPECT_EQ(form_->lstCatelog()->count(), 4);
    // The category list is built anew on showing, yet row 1 is marked again and its nine profiles
    // are still listed.
    EXPECT_EQ(form_->lstCatelog()->currentRow(), 1);
    EXPECT_EQ(form_->lstProfiles()->count(), 9);
}

TEST_F(ChooserTest, AWideDescriptionIsCutToFortyEightBytesAtACharacterBoundary) {
    const TProfile* wide = CatalogProfile(2, 0);
    ASSERT_EQ(wide->Desc, test::ChooserCatalog::LongDesc());
    // 1 + 15 * 3 = 46 bytes: the 16th character would end at byte 49.
    std::string expected = "A";
    for (int i = 0; i < 15; ++i) expected += "说";
    EXPECT_EQ(form_->DescriptionLine(wide), QString::fromStdString(expected + ".."));
    const TProfile* narrow = CatalogProfile(0, 0);
    // A description within the limit comes back whole, without dots.
    EXPECT_EQ(form_->DescriptionLine(narrow), QString::fromStdString(narrow->Desc));
}

struct CutCase {
    std::string text;
    size_t limit;
    std::string expected;
};

class Utf8PrefixTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(Utf8PrefixTest, NeverSplitsACharacter) {
    EXPECT_EQ(Utf8Prefix(GetParam().text, GetParam().limit), GetParam().expected);
}

// Limits count bytes, and this character takes three: limits 5, 4 and 3 keep one of the two, and 2
// keeps none. The four-byte character after "a" needs a limit of 5; at 4 it is dropped whole.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8PrefixTest,
                         ::testing::Values(CutCase{"abc", 5, "abc"}, CutCase{"abcdef", 3, "abc"},
                                           CutCase{"说说", 6, "说说"}, CutCase{"说说", 5, "说"},
                                           CutCase{"说说", 4, "说"}, CutCase{"说说", 3, "说"},
                                           CutCase{"说说", 2, ""},
                                           CutCase{"a\xF0\x9F\x98\x80", 4, "a"},
                                           CutCase{"a\xF0\x9F\x98\x80", 5, "a\xF0\x9F\x98\x80"},
                                           CutCase{"", 0, ""}, CutCase{"ab", 0, ""}));

TEST(ChooserLines, ALineWiderThanItsRoomIsCutWithDots) {
    // Font metrics need a running Qt application, so it is created before the first QFont.
    test::App();
    QFont font;
    const QFontMetrics m(font);
    const QString line = QStringLiteral("兼容大部分手机和平板电脑的高清视频格式");
    const int whole = m.horizontalAdvance(line);
    EXPECT_EQ(TFloatConvertForm::FitLine(m, line, whole), line);
    // Covers one pixel too few, half the room, and room for little more than the dots, where the
    // kept part may be empty.
    for (int width : {whole - 1, whole / 2, m.horizontalAdvance("..") + 1}) {
        const QString fit = TFloatConvertForm::FitLine(m, line, width);
        EXPECT_TRUE(fit.endsWith("..")) << width;
        EXPECT_LE(m.horizontalAdvance(fit), width) << width;
        // Without its two dots the result has to be an unchanged beginning of the line.
        EXPECT_TRUE(line.startsWith(fit.chopped(2))) << width;
    }
    // A line the description rule already cut keeps a single "..".
    const QString ruled = line.left(10) + "..";
    // Room for five characters is less than the ten characters and dots in ruled, so the line has
    // to be cut a second time.
    const QString fit = TFloatConvertForm::FitLine(m, ruled, m.horizontalAdvance(line.left(5)));
    EXPECT_TRUE(fit.endsWith("..") && !fit.endsWith("...")) << fit.toStdString();
}

}  // namespace
}  // namespace zv
