// What the row's pictures and buttons ask for, and when its hover buttons show.
#include <QEnterEvent>
#include <QSignalSpy>
#include <QToolButton>

#include "list_fixture.h"

namespace zv::test {
namespace {

// Presses the pictures and buttons of real rows and checks what the list does about them. Some
// clicks come out of the list as signals, which spies count, and others change the list itself, so
// the spies are connected before the first click. Further tests change an item directly and then
// ask the list to refresh its row, or pass a chosen profile to the list and check which items
// received it. Which items those are depends on the selection, the current item and the chooser's
// origin.
TEST_F(ListTest, PicturesAndButtonsOfARow) {
    AddAndWait(MakeClips(2));
    TVidoeItemFrm* row = list->Row(1);
    QSignalSpy info(list.get(), &TVideoListFrm::ItemPropertyRequested);
    QSignalSpy chooser(list.get(), &TVideoListFrm::ProfileChooserRequested);
    QSignalSpy clip(list.get(), &TVideoListFrm::ClipRequested);

    QTest::mouseClick(row->imgSlit(), Qt::LeftButton);
    ASSERT_EQ(info.count(), 1);
    EXPECT_EQ(info[0][0].toString().toStdString(), row->Info().InfoText);
    EXPECT_FALSE(row->Info().InfoText.empty());
    EXPECT_EQ(adapter->CurrentItem(), &row->Info());  // the press selected it as well

    QTest::mouseClick(row->imgProfile(), Qt::LeftButton);
    ASSERT_EQ(chooser.count(), 1);
    // The chooser is to open at the picture's top right corner in screen coordinates, raised by 18
    // pixels.
    QPoint expected =
        row->imgProfile()->mapToGlobal(QPoint(row->imgProfile()->width(), 0)) - QPoint(0, 18);
    EXPECT_EQ(chooser[0][0].toPoint(), expected);

    row->btnPopupEffect()->click();
    EXPECT_EQ(clip.count(), 1);

    // Rows of a converting item do not offer the profile.
    row->SetState(1, 10);
    // The count stays at 1 from the earlier click, so this one asked for nothing.
    QTest::mouseClick(row->imgProfile(), Qt::LeftButton);
    EXPECT_EQ(chooser.count(), 1);
    row->SetState(0);

    // The pointer to this row must not be used after this.
    row->btnDel()->click();
    EXPECT_EQ(list->RowCount(), 1);
}

TEST_F(ListTest, HoverButtonsShowOverTheRowAndDeleteOnlyWhenNotConverting) {
    AddAndWait(MakeClips(1));
    TVidoeItemFrm* row = list->Row(0);
    // No real pointer moves here, so the enter and leave events are made by hand and sent
    // directly; the buttons can be checked straight after.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &enter);
    // Asks for the button's own hidden flag, which does not depend on whether its parents are on
    // the screen.
    EXPECT_FALSE(row->btnUp()->isHidden());
    EXPECT_FALSE(row->btnDown()->isHidden());
    EXPECT_FALSE(row->btnDel()->isHidden());
    QApplication::sendEvent(row, &leave);
    EXPECT_TRUE(row->btnUp()->isHidden());
    EXPECT_TRUE(row->btnDown()->isHidden());
    EXPECT_TRUE(row->btnDel()->isHidden());

    // The state is set while the pointer is away, so the next enter has to take it into account:
    // moving the row is still offered, deleting is not.
    row->SetState(1, 30);
    QApplication::sendEvent(row, &enter);
    EXPECT_FALSE(row->btnUp()->isHidden());
    EXPECT_TRUE(row->btnDel()->isHidden());
}

TEST_F(ListTest, EffectButtonTellsWhetherTheItemHasEffects) {
    AddAndWait(MakeClips(1));
    TVidoeItemFrm* row = list->Row(0);
    EXPECT_EQ(row->btnPopupEffect()->toolTip().toStdString(), "编辑特效");
    // UpdateEffectButton() takes no row, so the row is selected first to be the one it refreshes.
    list->Select(row->ItemName(), false, false);
    row->Info().Crop = std::make_unique<TCropEft>();
    list->UpdateEffectButton();
    EXPECT_EQ(row->btnPopupEffect()->toolTip().toStdString(), "查看特效");
    row->Info().Crop.reset();
    list->UpdateEffectButton();
    EXPECT_EQ(row->btnPopupEffect()->toolTip().toStdString(), "编辑特效");
}

TEST_F(ListTest, PanelsReachTheItemAndItsRowShowsTheirChanges) {
    AddAndWait(MakeClips(1, 3.0));
    TVidoeItemFrm* row = list->Row(0);
    auto profile = FastProfile();
    row->ApplyProfile(profile.get());
    TMediaItem* item = list->ItemOf(&row->Info());
    ASSERT_EQ(item, &row->Item());
    // Items are found by the address of their Info, so one that belongs to no row gives null.
    TMediaInfo stranger;
    EXPECT_EQ(list->ItemOf(&stranger), nullptr);
    QString before = row->lblSize_C()->text();
    // The bitrate goes into the estimated size. It is changed on the item, behind the row's back,
    // and RowChanged() then brings the label up to date.
    ASSERT_TRUE(item->SetVideoBitrate("4000K"));
    list->RowChanged(item);
    EXPECT_NE(row->lblSize_C()->text(), before);
    EXPECT_EQ(row->lblSize_C()->text().toStdString(), item->SizeText());
}

TEST_F(ListTest, ChosenProfileGoesToTheCurrentItemFromARowElseToTheSelection) {
    AddAndWait(MakeClips(3));
    auto profile = FastProfile();
    bool fromRow = true;
    // The callback reads fromRow by reference, so changing the variable later switches the mode
    // without setting it again.
    list->SetChooserFromRow([&] { return fromRow; });
    list->Select(list->Row(0)->ItemName(), false, false);
    // The true adds to the selection, so both rows 0 and 2 are selected and row 2, the last one,
    // is current. A choice made from a row reaches only the current item, which is why row 0 keeps
    // no profile.
    list->Select(list->Row(2)->ItemName(), true, false);
    list->OnProfileChosen(profile.get());
    EXPECT_EQ(list->Row(0)->Info().Profile, nullptr);
    EXPECT_EQ(list->Row(2)->Info().Profile, profile.get());
    EXPECT_EQ(list->Row(2)->imgProfile()->toolTip().toStdString(), "快速 AVI\r\n测试");
    EXPECT_FALSE(list->Row(2)->lblSize_C()->text().isEmpty());

    fromRow = false;
    list->Row(0)->Info().Converting = true;  // the first selected: nothing is applied
    list->Select(list->Row(1)->ItemName(), true, false);
    // A null profile would wipe row 2's if it were applied. The converting first row blocks the
    // whole selection, not just itself, so row 2 keeps what it had.
    list->OnProfileChosen(nullptr);
    EXPECT_EQ(list->Row(2)->Info().Profile, profile.get());
    list->Row(0)->Info().Converting = false;
    // With the flag cleared the same call reaches the selected rows, including those that had no
    // profile.
    list->OnProfileChosen(profile.get());
    EXPECT_EQ(list->Row(0)->Info().Profile, profile.get());
    EXPECT_EQ(list->Row(1)->Info().Profile, profile.get());
}

}  // namespace
}  // namespace zv::test
