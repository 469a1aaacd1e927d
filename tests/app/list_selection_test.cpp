// Selecting rows of the conversion list with plain, Ctrl and Shift presses,
// and selecting and unselecting all.
#include <QMouseEvent>

#include "list_fixture.h"

namespace zv::test {
namespace {

// Starts with four rows in the list and records the item changes the adapter announces. Select()
// is called with the item name, then the Ctrl and the Shift state.
class ListSelectionTest : public ListTest {
  protected:
    // The base SetUp() has to run first, as the list and the adapter used below belong to the base
    // fixture. Subscribing before the clips are added means that changes made by the adding would
    // be recorded too, so tests compare counts instead of expecting an empty record.
    void SetUp() override {
        ListTest::SetUp();
        adapter->SubscribeItemChanged(icsMainWindow,
                                      [this](TMediaInfo* item) { changes.push_back(item); });
        AddAndWait(MakeClips(4));
        ASSERT_EQ(list->RowCount(), 4);
    }
    std::string Name(int row) const { return list->Row(row)->ItemName(); }
    // Rows come in the order of the selection's names, not from top to bottom, so a test can check
    // the order too: SelectAll() after a press on row 0 gives {0, 3, 2, 1}.
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (const std::string& n : list->Selection().Names()) {
            for (int i = 0; i < list->RowCount(); ++i) {
                if (list->Row(i)->ItemName() == n) rows.push_back(i);
            }
        }
        return rows;
    }
    // Asks the rows how they are drawn, independently of Selection(), so a row whose look was not
    // updated shows up as a difference.
    std::vector<bool> Looks() const {
        std::vector<bool> looks;
        for (int i = 0; i < list->RowCount(); ++i) looks.push_back(list->Row(i)->SelectedLook());
        return looks;
    }
    std::vector<TMediaInfo*> changes;
};

TEST_F(ListSelectionTest, CtrlTogglesAndClearsTheCurrentItem) {
    EXPECT_TRUE(list->Select(Name(0), false, false));
    EXPECT_TRUE(list->Select(Name(2), true, false));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(adapter->CurrentItem(), &list->Row(2)->Info());
    EXPECT_EQ(Looks(), (std::vector<bool>{true, false, true, false}));

    // False means the press left the row unselected. The current item is dropped as well, although
    // it was row 2 and row 2 is still selected.
    EXPECT_FALSE(list->Select(Name(0), true, false));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{2}));
    EXPECT_EQ(adapter->CurrentItem(), nullptr);
    EXPECT_EQ(Looks(), (std::vector<bool>{false, false, true, false}));
}

TEST_F(ListSelectionTest, ShiftFromRowFourToRowOneSelectsOneToFourInIndexOrder) {
    int cleared = 0;
    QObject::connect(list.get(), &TVideoListFrm::SelectionCleared, [&] { ++cleared; });
    list->Select(Name(3), false, false);
    // Counting starts here, so a signal from the first plain press is not mixed with those of the
    // Shift press.
    cleared = 0;
    EXPECT_TRUE(list->Select(Name(0), false, true));
    // The range is stored by row index: row 3 was pressed first, yet row 0 heads the names. The
    // current item is the row pressed last, here row 0.
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list->Selection().Names().front(), Name(0));
    EXPECT_EQ(adapter->CurrentItem(), &list->Row(0)->Info());
    EXPECT_EQ(Looks(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(cleared, 1);
}

TEST_F(ListSelectionTest, ShiftWithNothingSelectedIsAPlainPress) {
    // With no earlier selection there is no row to start a range from, so only the pressed row is
    // taken.
    EXPECT_TRUE(list->Select(Name(2), false, true));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{2}));
}

TEST_F(ListSelectionTest, PlainPressOnTheOnlySelectedRowChangesNothing) {
    list->Select(Name(1), false, false);
    size_t before = changes.size();
    EXPECT_TRUE(list->Select(Name(1), false, false));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1}));
    EXPECT_EQ(changes.size(), before);  // no item-changed event
    EXPECT_TRUE(list->Row(1)->SelectedLook());

    // A plain press elsewhere selects that row alone.
    list->Select(Name(0), true, false);
    // Rows 1 and 0 are both selected at this point, and the press replaces the two with row 3.
    EXPECT_TRUE(list->Select(Name(3), false, false));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{3}));
}

TEST_F(ListSelectionTest, MousePressesOnTheRowSelect) {
    QTest::mouseClick(list->Row(1), Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1}));
    // On a label of the row, with Ctrl.
    QTest::mouseClick(list->Row(3)->lblSourceName(), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 3}));
    // A second Ctrl press on row 3, this time on another of its labels, takes the row out again.
    QTest::mouseClick(list->Row(3)->lblStatu(), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1}));
}

TEST_F(ListSelectionTest, SelectAllEndsOnTheTopmostNewRowAndUnselectAllEmpties) {
    list->Select(Name(0), false, false);
    list->SelectAll();
    // Row 0 was selected already and keeps its first place. The others are appended from the
    // bottom up, 3, 2, 1, so row 1 comes last and becomes the current item.
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(adapter->CurrentItem(), &list->Row(1)->Info());
    list->UnselectAll();
    EXPECT_TRUE(list->Selection().Empty());
    EXPECT_EQ(adapter->CurrentItem(), nullptr);
    EXPECT_EQ(Looks(), (std::vector<bool>{false, false, false, false}));
}

}  // namespace
}  // namespace zv::test
