// Removing rows while a batch runs: nothing the batch was started with goes
// (not a waiting row, not one that already ended), nor anything else, until
// the batch is over; and a state number outside the table is reported.
#include <QAction>

#include "list_fixture.h"

namespace zv::test {
namespace {

class ListRemoveTest : public ListTest {};

TEST_F(ListRemoveTest, NoRowGoesWhileTheBatchRuns) {
    std::string longClip = MakeMedia(dir.file("long.mp4"), VideoAudio(20.0, "mpeg4", "aac"));
    std::string shortClip = MakeMedia(dir.file("short.mp4"), VideoAudio(0.4, "mpeg4", "aac"));
    AddAndWait({longClip, shortClip});
    ASSERT_EQ(list->RowCount(), 2);
    auto profile = FastProfile();
    // Only the long clip is converted; the other row stays out of the batch.
    const bool longFirst = RowNameText(0) == "long.mp4";
    TVidoeItemFrm* longRow = list->Row(longFirst ? 0 : 1);
    TVidoeItemFrm* otherRow = list->Row(longFirst ? 1 : 0);
    list->Select(longRow->ItemName(), false, false);
    list->OnProfileChosen(profile.get());
    ASSERT_TRUE(list->Start());
    list->Pause();

    // The row outside the batch, selected and removed every way: it stays.
    list->Select(otherRow->ItemName(), false, false);
    list->RemoveSelected();
    list->RemoveItem(otherRow);
    EXPECT_EQ(list->RowCount(), 2);
    list->Select(longRow->ItemName(), false, false);
    list->RemoveItem(longRow);
    list->RemoveSelected();
    list->ClearAll();
    EXPECT_EQ(list->RowCount(), 2);

    dialogs->Answer = true;
    ASSERT_TRUE(list->AskStop());
    ASSERT_TRUE(WaitFor([&] { return !list->Converting(); }));
    // Over: the converted row goes, and the batch no longer points at it.
    list->RemoveItem(longRow);
    EXPECT_EQ(list->RowCount(), 1);
    list->Pause();
    list->Resume();
    EXPECT_EQ(list->RowCount(), 1);
}

TEST_F(ListRemoveTest, AStateOutsideTheTableIsReported) {
    AddAndWait(MakeClips(1));
    TVidoeItemFrm* row = list->Row(0);
    const std::string before = StateText(0);
    for (int bad : {-1, 7, 42}) EXPECT_FALSE(row->SetState(bad)) << bad;
    EXPECT_EQ(StateText(0), before);
    ASSERT_EQ(dialogs->Warnings.size(), 3u);
    for (const std::string& w : dialogs->Warnings) EXPECT_EQ(w, "发生错误!");
    EXPECT_TRUE(row->SetState(isStopped));
    EXPECT_EQ(dialogs->Warnings.size(), 3u);
}

}  // namespace
}  // namespace zv::test
