// Converting the selected items of the list: tasks only for items with a
// profile, progress on the rows, the end states after a batch, pause, stop
// and a failed task's message.
#include <QAction>
#include <filesystem>
#include <thread>

#include "encoder/encoder.h"
#include "list_fixture.h"

namespace zv::test {
namespace {

// Runs real conversions through the list and checks rows, selection, actions and output files
// before, during and after a batch. The fixture adds five actions and a quick profile to the plain
// list test. A test adds clips, selects rows, gives them the profile and calls Start; that order
// matters because the profile goes to the rows selected at that moment. What the encoder's threads
// report reaches the rows while WaitFor runs the events, so tests wait for a state or for the
// batch to end before checking results.
class ListBatchTest : public ListTest {
  protected:
    void SetUp() override {
        ListTest::SetUp();
        // The loop goes over the addresses of the fields, so each one receives its new action. The
        // list is their parent and deletes them when TearDown drops it.
        for (QAction** a : {&rmv, &clear, &convert, &pause, &stop}) {
            *a = new QAction(list.get());
            (*a)->setEnabled(true);
        }
        list->SetActions(TVideoListActions{rmv, clear, convert, pause, stop});
        profile = FastProfile();
    }
    // Applies the profile to every selected row.
    void ChooseForSelected() { list->OnProfileChosen(profile.get()); }
    // Sources and outputs share one folder, so converted files are told apart by the "_(new)_" in
    // their names; the clips made by the tests don't contain it.
    int Outputs() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (e.path().filename().string().find("_(new)_") != std::string::npos) ++n;
        }
        return n;
    }

    // The list is handed a bare pointer to this profile. It stays valid long enough because
    // TearDown stops a running batch and drops the list before the fixture's members are
    // destroyed.
    std::unique_ptr<TProfile> profile;
    QAction *rmv, *clear, *convert, *pause, *stop;
};

TEST_F(ListBatchTest, OnlyItemsWithAProfileGetATask) {
    AddAndWait(MakeClips(2));
    ASSERT_EQ(list->RowCount(), 2);
    list->Select(list->Row(0)->ItemName(), false, false);
    ChooseForSelected();
    EXPECT_EQ(list->Row(0)->lblProfileName()->text().toStdString(), "快速 AVI");
    list->SelectAll();
    ASSERT_EQ(list->Selection().Count(), 2);

    ASSERT_TRUE(list->Start());
    // Both rows are selected, but only row 0 was selected when the profile was chosen, so two rows
    // give one task.
    EXPECT_EQ(list->Encoder().TaskCount(), 1);
    EXPECT_TRUE(list->Converting());
    EXPECT_FALSE(rmv->isEnabled());
    EXPECT_FALSE(clear->isEnabled());

    ASSERT_TRUE(WaitFor([&] { return !list->Converting(); }));
    EXPECT_EQ(StateText(0), "转换完成");
    EXPECT_EQ(StateText(1), "未转换");
    EXPECT_EQ(Outputs(), 1);
    EXPECT_EQ(list->Encoder().TaskCount(), 0);
    // The selection ends up empty even though row 1 was selected and never converted.
    EXPECT_TRUE(list->Selection().Empty());
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_FALSE(convert->isEnabled());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
}

TEST_F(ListBatchTest, NothingWithAProfileStartsNothing) {
    AddAndWait(MakeClips(1));
    list->SelectAll();
    // With no profile on the selected row, Start returns false and leaves the clear action
    // enabled, which a started batch would disable.
    EXPECT_FALSE(list->Start());
    EXPECT_FALSE(list->Converting());
    EXPECT_FALSE(list->Encoder().Working());
    EXPECT_TRUE(clear->isEnabled());
}

TEST_F(ListBatchTest, ProgressShowsThePercentOfTheTotalDuration) {
    AddAndWait(MakeClips(1, 3.0));
    list->SelectAll();
    ChooseForSelected();
    ASSERT_TRUE(list->Start());
    // The encoder's own reports wait for this thread; this one is ours.
    TProgressInfo info;
    // The batch has a single task, so index 0 leads to row 0.
    info.TaskIndex = 0;
    info.CurrentDuration = 57999999;
    info.TotalDuration = 100000000;
    // Calling the handler directly on this thread updates the row before the next line, with no
    // need to run events.
    list->Encoder().OnProgress(nullptr, &info);
    TVidoeItemFrm* row = list->Row(0);
    // 57999999 of 100000000 is 57.99 percent; the bar shows 57, so the value is cut off and not
    // rounded up to 58.
    EXPECT_EQ(row->sprgrsbrCvt()->value(), 57);
    // isHidden looks at the widget's own flag, so the result doesn't depend on whether its parents
    // are on screen.
    EXPECT_FALSE(row->sprgrsbrCvt()->isHidden());
    EXPECT_EQ(row->lblStatu()->text().toStdString(), "转换中...");
    EXPECT_FALSE(row->imgProfile()->isEnabled());
    EXPECT_TRUE(row->Info().Converting);

    // Without a total the row stays as it is.
    info.CurrentDuration = 90000000;
    // Against the earlier total the new position would give 90, so a bar still at 57 proves that
    // this report was ignored.
    info.TotalDuration = -1;
    list->Encoder().OnProgress(nullptr, &info);
    EXPECT_EQ(row->sprgrsbrCvt()->value(), 57);

    list->Pause();
    EXPECT_EQ(row->lblStatu()->text().toStdString(), "暂停中");
    list->Resume();
    EXPECT_EQ(row->lblStatu()->text().toStdString(), "转换中...");

    ASSERT_TRUE(WaitFor([&] { return !list->Converting(); }));
    EXPECT_EQ(row->lblStatu()->text().toStdString(), "转换完成");
    EXPECT_TRUE(row->sprgrsbrCvt()->isHidden());
    EXPECT_TRUE(row->imgProfile()->isEnabled());
    EXPECT_FALSE(row->Info().Converting);
}

TEST_F(ListBatchTest, RowsBeyondWhatTheMachineServesShowThatTheyWait) {
    // One more row than the machine runs at once (these tiny clips need
    // next to no memory, so the processors decide).
    const int atOnce = list->Encoder().AutoTaskLimit();
    // With a limit of 8, for example, 9 rows are started: 8 convert and 1 waits.
    const int n = atOnce + 1;
    AddAndWait(MakeClips(n, 1.0));
    ASSERT_EQ(list->RowCount(), n);
    list->SelectAll();
    ChooseForSelected();
    ASSERT_TRUE(list->Start());
    // The waiting row has a task too; the limit holds back its start, not its place in the batch.
    EXPECT_EQ(list->Encoder().TaskCount(), n);
    int waiting = 0, converting = 0;
    for (int i = 0; i < n; ++i) {
        const std::string text = StateText(i);
        if (text == "等待中") {
            ++waiting;
            // A waiting row shows no progress bar, yet it already counts as converting and its
            // profile can't be changed.
            EXPECT_TRUE(list->Row(i)->sprgrsbrCvt()->isHidden()) << i;
            EXPECT_FALSE(list->Row(i)->imgProfile()->isEnabled()) << i;
            EXPECT_TRUE(list->Row(i)->Info().Converting) << i;
        } else if (text == "转换中...") {
            ++converting;
        }
    }
    // The rows are counted by state, so the test doesn't depend on which of them has to wait.
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(converting, atOnce);
    // Paused, every row of the batch says so; resumed, the waiting one waits again
    // (or has started meanwhile).
    list->Pause();
    for (int i = 0; i < n; ++i) EXPECT_EQ(StateText(i), "暂停中") << i;
    list->Resume();
    for (int i = 0; i < n; ++i) EXPECT_NE(StateText(i), "暂停中") << i;
    ASSERT_TRUE(WaitFor([&] { return !list->Converting(); }));
    for (int i = 0; i < n; ++i) EXPECT_EQ(StateText(i), "转换完成") << i;
    EXPECT_EQ(Outputs(), n);
}

TEST_F(ListBatchTest, AfterABatchFinishedRowsAreDoneAndStoppedRowsTerminated) {
    std::string shortClip = MakeMedia(dir.file("short.mp4"), VideoAudio(0.2, "mpeg4", "aac"));
    std::string longClip = MakeMedia(dir.file("long.mp4"), VideoAudio(30.0, "mpeg4", "aac"));
    AddAndWait({shortClip, longClip});  // rows: long, short
    // The checks below use row numbers, so the order is asserted first: row 0 is the long clip,
    // row 1 the short one.
    ASSERT_EQ(RowNameText(0), "long.mp4");
    list->SelectAll();
    ChooseForSelected();
    ASSERT_TRUE(list->Start());
    // 0.2 s against 30 s of video lets the short clip finish while the long one is still being
    // converted.
    ASSERT_TRUE(WaitFor([&] { return StateText(1) == "转换完成"; }));
    EXPECT_FALSE(list->Row(1)->SelectedLook());
    // A finished row leaves the selection at once, without waiting for the batch; the one left is
    // the long clip.
    EXPECT_EQ(list->Selection().Count(), 1);

    // The answer has to be set before AskStop, which asks during the call; it starts out as false,
    // meaning no.
    dialogs->Answer = true;
    ASSERT_TRUE(list->AskStop());
    EXPECT_EQ(dialogs->Confirms.back(), "确定要停止所有转换中的任务吗？");
    EXPECT_FALSE(convert->isEnabled());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    // The row reads as terminated as soon as the stop is confirmed, before the encoder has
    // finished. The same check after the wait shows that no late report overwrites it.
    EXPECT_EQ(StateText(0), "已终止");
    EXPECT_EQ(adapter->CurrentItem(), nullptr);

    ASSERT_TRUE(WaitFor([&] { return !list->Converting(); }));
    EXPECT_EQ(StateText(0), "已终止");
    EXPECT_EQ(StateText(1), "转换完成");
    EXPECT_TRUE(list->Selection().Empty());
    EXPECT_FALSE(list->Row(0)->SelectedLook());
    EXPECT_FALSE(list->Row(0)->Info().Converting);
    EXPECT_FALSE(list->Row(0)->Info().Terminating);
    // Stopping is not treated as a failure, so no error message appears.
    EXPECT_TRUE(dialogs->Warnings.empty());

    // Both can be converted again.
    list->SelectAll();
    // No profile is chosen again: the rows kept theirs, and both the finished and the terminated
    // one get a task. TearDown stops this second batch.
    ASSERT_TRUE(list->Start());
    EXPECT_EQ(list->Encoder().TaskCount(), 2);
}

TEST_F(ListBatchTest, StopAnsweredNoChangesNothing) {
    AddAndWait({MakeMedia(dir.file("long.mp4"), VideoAudio(30.0, "mpeg4", "aac"))});
    list->SelectAll();
    ChooseForSelected();
    ASSERT_TRUE(list->Start());
    // The text is remembered and compared later, so the test needs no assumption about which state
    // the row is in.
    std::string state = StateText(0);
    dialogs->Answer = false;
    EXPECT_FALSE(list->AskStop());
    EXPECT_EQ(dialogs->Confirms.size(), 1u);
    EXPECT_TRUE(list->Converting());
    EXPECT_TRUE(list->Encoder().Working());
    EXPECT_EQ(list->Encoder().TaskCount(), 1);
    EXPECT_TRUE(convert->isEnabled());
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(StateText(0), state);
    EXPECT_FALSE(list->Row(0)->Info().Terminating);
}

TEST_F(ListBatchTest, AFailedTaskShowsItsErrorText) {
    AddAndWait(MakeClips(1));
    // H.263 refuses a size outside its few standard ones when it opens, on the
    // task's thread (odd sizes are rounded for the encoder, not refused).
    profile->VideoCodecs[0]->Codec = "h263";
    // The profile is changed before it is chosen for the row, so the task is set up with the
    // refused size.
    profile->VideoCodecs[0]->Size = "321x241";
    list->SelectAll();
    ChooseForSelected();
    ASSERT_TRUE(list->Start());
    ASSERT_TRUE(WaitFor([&] { return !list->Converting(); }));
    // Asserted, not just expected, because the lines below read the first warning.
    ASSERT_EQ(dialogs->Warnings.size(), 1u);
    EXPECT_FALSE(dialogs->Warnings[0].empty());
    EXPECT_EQ(StateText(0), "发生错误");
    // The row itself shows only a general error text; the full message from the warning is kept in
    // its tooltip.
    EXPECT_EQ(list->Row(0)->lblStatu()->toolTip().toStdString(), dialogs->Warnings[0]);
}

TEST_F(ListBatchTest, StartWhileTheEncoderWorksWarnsAndStartsNothing) {
    AddAndWait({MakeMedia(dir.file("long.mp4"), VideoAudio(30.0, "mpeg4", "aac"))});
    list->SelectAll();
    ChooseForSelected();
    ASSERT_TRUE(list->Start());
    // The 30 s clip keeps the first batch busy, so this second call is refused with a warning and
    // the task count stays at 1.
    EXPECT_FALSE(list->Start());
    ASSERT_EQ(dialogs->Warnings.size(), 1u);
    EXPECT_EQ(dialogs->Warnings[0], "转换中的任务尚未结束,请稍后再试");
    EXPECT_EQ(list->Encoder().TaskCount(), 1);
}

}  // namespace
}  // namespace zv::test
