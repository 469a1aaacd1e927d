// The conversion batch on real files and real threads: tasks only for items
// with a profile, progress that never goes back, the end state of each item,
// stop, the removal of a failed task's output, and watermarks drawn per task.

#include "item/batch.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/encoder.h"
#include "item/media_item.h"
#include "probe/probe.h"
#include "profiles/data_adapter.h"
#include "profiles/entities.h"
#include "runtime/bitmap.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "support/file_limit.h"
#include "support/media.h"
#include "support/profile_builder.h"
#include "support/waits.h"
#include <signal.h>
#include <sys/resource.h>

namespace zv {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<TProfile> MkvProfile() {
    return test::TProfileBuilder("MKV", "mkv")
        .Video("V", "mpeg4", "160x120", "400K")
        .FrameRate("25")
        .Aspect("ignore_me")
        .Audio("A", "mp2", "128K", "44100", "2")
        .Build();
}

// Counts the frames the drawer was asked to draw; a slow one keeps the tasks
// running long enough to be paused and stopped on any machine.
class TCountingDrawer : public IWatermarkDrawer {
  public:
    // The count is held by reference, so several drawers add to one total and the const Draw can
    // still raise it. It must outlive every call to Draw, and it is atomic because tasks may draw
    // at the same time.
    explicit TCountingDrawer(std::atomic<int>& count, int sleepMs = 0)
        : count_(count), sleepMs_(sleepMs) {}
    bool Draw(TBitmap&) const override {
        ++count_;
        if (sleepMs_) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs_));
        return false;
    }

  private:
    std::atomic<int>& count_;
    int sleepMs_;
};

class Batch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's own thread takes the part of the main thread, which lets WaitFor serve
        // main-thread work from inside a test.
        SetMainThreadToCurrent();
        test::LoadLibraries();
        TFFLogger::Default().SetLogLevel(llQuiet);
        profile_ = MkvProfile();
        outDir_ = dir_.file("out");
        fs::create_directories(outDir_);
    }

    // MPEG-4 and MP2 at 160x120: quick to make and to convert.
    static test::MediaSpec SmallSpec(double seconds) {
        test::MediaSpec spec = test::VideoAudio(seconds, "mpeg4", "mp2");
        spec.video->width = 160;
        spec.video->height = 120;
        return spec;
    }

    // An item of the file at path; without an adapter it writes to outDir_.
    TMediaItem& ItemOf(const std::string& path, TPfDataAdapter* adapter = nullptr,
                       bool withProfile = true) {
        probes_.push_back(std::make_unique<TFFDecoder>());
        EXPECT_TRUE(probes_.back()->OpenMedia(path)) << probes_.back()->LastErrMsg();
        items_.push_back(adapter ? std::make_unique<TMediaItem>(adapter)
                                 : std::make_unique<TMediaItem>());
        TMediaItem& item = *items_.back();
        if (!adapter) item.OutputDir = outDir_;
        item.FillFromProbe(probes_.back().get());
        if (withProfile) item.ApplyProfile(profile_.get());
        return item;
    }

    TMediaItem& Item(const std::string& name, double seconds, bool withProfile = true) {
        return ItemOf(test::MakeMedia(dir_.file(name), SmallSpec(seconds)), nullptr, withProfile);
    }

    // Items prefix0.mkv ... of one length; `marked` gives each the watermark
    // "slow", for the tests whose drawer holds the tasks back.
    std::vector<TMediaItem*> Items(const std::string& prefix, int count, double seconds,
                                   bool marked = false) {
        TWarterMarkEft wm;
        wm.Text = "slow";
        std::vector<TMediaItem*> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(&Item(prefix + std::to_string(i) + ".mkv", seconds));
            if (marked) {
                EXPECT_TRUE(items.back()->SetWatermark(wm));
            }
        }
        return items;
    }

    // Each marked task draws through a drawer that takes sleepMs a picture.
    void DrawSlowly(TConvertBatch& batch, int sleepMs) {
        batch.SetWatermarkDrawerFactory([this, sleepMs](const TWarterMarkEft&) {
            return std::make_unique<TCountingDrawer>(drawn_, sleepMs);
        });
    }

    // The items in a batch that runs one task at a time, started and watched.
    void StartOneAtATime(TConvertBatch& batch, const std::vector<TMediaItem*>& items) {
        batch.Jobs = 1;
        ASSERT_EQ(batch.AddAll(items), static_cast<int>(items.size()));
        Watch(batch);
        ASSERT_EQ(batch.Start(), TStartResult::Started);
    }

    // over_ turns true when the batch says it is over.
    void Watch(TConvertBatch& batch) {
        over_ = false;
        batch.OnBatchOver = [this] { over_ = true; };
    }
    bool WaitOver() {
        return WaitFor([this] { return over_; });
    }

    // Serves the main thread until pred holds (the bound only keeps a broken
    // build from hanging the suite).
    static bool WaitFor(const std::function<bool()>& pred) { return test::PumpUntil(pred); }

    std::vector<std::string> Outputs() const {
        std::vector<std::string> files;
        // The directory is listed in no particular order, so callers may rely on the number of
        // files but not on their positions.
        for (const auto& e : fs::directory_iterator(outDir_)) files.push_back(e.path().string());
        return files;
    }

    test::TempDir dir_;
    std::string outDir_;
    std::unique_ptr<TProfile> profile_;
    std::vector<std::unique_ptr<TFFDecoder>> probes_;
    std::vector<std::unique_ptr<TMediaItem>> items_;
    bool over_ = false;
    std::atomic<int> drawn_{0};
};

TEST_F(Batch, ItemsWithAProfileConvertAndEndFinished) {
    TMediaItem& a = Item("a.mkv", 1.0);
    TMediaItem& none = Item("b.mkv", 0.5, false);
    TMediaItem& c = Item("c.mkv", 1.5);
    TFFEncoder encoder;
    TConvertBatch batch(encoder, nullptr);
    EXPECT_EQ(batch.AddAll({&a, &none, &c}), 2);
    EXPECT_EQ(encoder.TaskCount(), 2);
    ASSERT_EQ(batch.Entries().size(), 2u);

    std::map<const TBatchEntry*, std::vector<int>> percents;
    std::vector<const TBatchEntry*> ended;
    batch.OnItemProgress = [&](TBatchEntry& e) { percents[&e].push_back(e.Percent); };
    batch.OnItemEnded = [&](TBatchEntry& e) { ended.push_back(&e); };
    Watch(batch);
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    EXPECT_TRUE(batch.Converting());
    EXPECT_TRUE(a.Converting());
    EXPECT_EQ(a.StateView().StatusText, "转换中...");
    ASSERT_TRUE(WaitOver());

    EXPECT_FALSE(batch.Converting());
    EXPECT_EQ(ended.size(), 2u);
    EXPECT_EQ(encoder.TaskCount(), 0);  // cleared for the next batch
    EXPECT_FALSE(encoder.Working());
    for (const auto& e : batch.Entries()) {
        EXPECT_EQ(e->End, TItemEnd::Finished);
        EXPECT_EQ(e->Percent, 100);
        EXPECT_EQ(e->Item->StateView().StatusText, "转换完成");
        EXPECT_FALSE(e->Item->Converting());
        EXPECT_TRUE(fs::exists(e->OutputFile)) << e->OutputFile;
        const std::vector<int>& seen = percents[e.get()];
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    }
    EXPECT_EQ(none.StateView().StatusText, "未转换");
    EXPECT_EQ(Outputs().size(), 2u);

    // The items convert again in a new batch.
    EXPECT_TRUE(batch.Add(a));
    over_ = false;
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    ASSERT_TRUE(WaitOver());
    EXPECT_EQ(Outputs().size(), 3u);
}

TEST_F(Batch, NothingToStartAndABusyEncoder) {
    TFFEncoder encoder;
    TConvertBatch batch(encoder, nullptr);
    EXPECT_EQ(batch.Start(), TStartResult::NothingToStart);
    TMediaItem& a = Item("a.mkv", 4.0);
    ASSERT_TRUE(batch.Add(a));
    Watch(batch);
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    EXPECT_EQ(batch.Start(), TStartResult::EncoderBusy);
    EXPECT_FALSE(batch.Add(a));
    batch.Stop();
    ASSERT_TRUE(WaitOver());
}

TEST_F(Batch, StopEndsEveryItemStoppedWithAFinishedOutput) {
    const std::vector<TMediaItem*> items = Items("s", 4, 10.0, true);
    TFFEncoder encoder;
    encoder.SetProgressInterval(100);
    TConvertBatch batch(encoder, nullptr);
    DrawSlowly(batch, 5);
    ASSERT_EQ(batch.AddAll(items), 4);
    // All four at once on any machine: each must make progress before the pause.
    batch.Jobs = 4;
    int endedCalls = 0;
    batch.OnItemEnded = [&](TBatchEntry&) { ++endedCalls; };
    Watch(batch);
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    // Paused once every task has made some progress, so that none can end
    // before the stop.
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& e : batch.Entries())
            if (e->CurrentDuration <= 0) return false;
        return true;
    }));
    batch.Pause();
    for (const auto& e : batch.Entries()) EXPECT_EQ(e->Item->StateView().StatusText, "暂停中");
    batch.Stop();
    // Stop returns with every task ended.
    for (const auto& e : batch.Entries()) {
        EXPECT_EQ(e->Item->StateView().StatusText, "已终止");
        EXPECT_FALSE(e->Item->Converting());
        EXPECT_FALSE(e->Item->Info().Terminating);
    }
    ASSERT_TRUE(WaitOver());
    EXPECT_EQ(endedCalls, 4);
    for (const auto& e : batch.Entries()) {
        EXPECT_EQ(e->End, TItemEnd::Stopped);
        // Finalised: the probe reads a length from it.
        TFFDecoder check;
        ASSERT_TRUE(check.OpenMedia(e->OutputFile)) << check.LastErrMsg();
        EXPECT_GT(check.ReadStreamInfo().Duration, 0);
        EXPECT_LT(check.ReadStreamInfo().Duration, 10'000'000);
    }
}

TEST_F(Batch, AFailedTaskLosesItsPartialOutputAndSaysSo) {
    TMediaItem& ok = Item("ok.mkv", 0.5);
    TMediaItem& big = Item("big.mkv", 20.0);
    ASSERT_TRUE(big.SetVideoBitrate("20000K"));
    TFFEncoder encoder;
    // One piece, written under its temporary name (chunks: batch_chunks_test.cpp).
    encoder.SetChunks(1);
    TConvertBatch batch(encoder, nullptr);
    ASSERT_EQ(batch.AddAll({&ok, &big}), 2);
    Watch(batch);
    // Writes past 300 kB fail from here on, as on a full disk.
    test::TFileSizeLimit limit(300 * 1024);
    ASSERT_TRUE(limit.Set());
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    bool done = WaitOver();
    limit.Lift();
    ASSERT_TRUE(done);
    const TBatchEntry* okEntry = batch.Entries()[0].get();
    const TBatchEntry* bigEntry = batch.Entries()[1].get();
    EXPECT_EQ(okEntry->End, TItemEnd::Finished);
    EXPECT_TRUE(fs::exists(okEntry->OutputFile));
    ASSERT_EQ(bigEntry->End, TItemEnd::Failed);
    EXPECT_FALSE(bigEntry->ErrorMsg.empty());
    EXPECT_TRUE(bigEntry->OutputRemoved);
    EXPECT_FALSE(fs::exists(bigEntry->OutputFile));
    EXPECT_EQ(big.StateView().StatusText, "发生错误");  // as the row shows it
    EXPECT_EQ(big.StateView().StatusHint, bigEntry->ErrorMsg);
    EXPECT_EQ(ok.StateView().StatusHint, "");
}

TEST_F(Batch, EachTaskDrawsWithItsOwnDrawerMadeBeforeTheStart) {
    TMediaItem& marked = Item("m.mkv", 1.0);
    TMediaItem& plain = Item("p.mkv", 1.0);
    TWarterMarkEft wm;
    wm.Text = "zv";
    ASSERT_TRUE(marked.SetWatermark(wm));
    std::atomic<int> drawn{0};
    int made = 0;
    TFFEncoder encoder;
    TConvertBatch batch(encoder, nullptr);
    batch.SetWatermarkDrawerFactory([&](const TWarterMarkEft& w) {
        EXPECT_TRUE(IsMainThread());
        EXPECT_EQ(w.Text, "zv");
        ++made;
        return std::make_unique<TCountingDrawer>(drawn);
    });
    ASSERT_EQ(batch.AddAll({&marked, &plain}), 2);
    EXPECT_EQ(made, 1);
    EXPECT_NE(batch.Entries()[0]->Drawer, nullptr);
    EXPECT_EQ(batch.Entries()[1]->Drawer, nullptr);
    Watch(batch);
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    ASSERT_TRUE(WaitOver());
    // Every output frame of the marked item, and only those.
    EXPECT_GE(drawn, 24);
    EXPECT_LE(drawn, 26);
}

TEST_F(Batch, AStopBeforeAnythingWasWrittenLeavesNoEmptyOutput) {
    TMediaItem& a = Item("a.mkv", 4.0);
    TMediaItem& b = Item("b.mkv", 4.0);
    TFFEncoder encoder;
    TConvertBatch batch(encoder, nullptr);
    ASSERT_EQ(batch.AddAll({&a, &b}), 2);
    Watch(batch);
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    // Held before their first packet, then stopped.
    batch.Pause();
    batch.Stop();
    ASSERT_TRUE(WaitOver());
    for (const auto& e : batch.Entries()) {
        EXPECT_EQ(e->End, TItemEnd::Stopped);
        EXPECT_TRUE(e->OutputRemoved) << e->OutputDuration;
        EXPECT_FALSE(fs::exists(e->OutputFile));
    }
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(Batch, WaitingItemsShowItAndStartOneAfterAnotherInListOrder) {
    const std::vector<TMediaItem*> items = Items("w", 3, 1.0);
    TFFEncoder encoder;
    TConvertBatch batch(encoder, nullptr);
    batch.Jobs = 1;
    ASSERT_EQ(batch.AddAll(items), 3);
    std::vector<int> startOrder;
    std::vector<std::string> shownAtStart;
    batch.OnItemProgress = [&](TBatchEntry& e) {
        if (!e.Started) return;
        int index = -1;
        for (size_t i = 0; i < batch.Entries().size(); ++i)
            if (batch.Entries()[i].get() == &e) index = static_cast<int>(i);
        if (std::find(startOrder.begin(), startOrder.end(), index) == startOrder.end()) {
            startOrder.push_back(index);
            shownAtStart.push_back(e.Item->StateView().StatusText);
        }
    };
    Watch(batch);
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    EXPECT_EQ(batch.RunningLimit(), 1);
    // The first starts inside Start; the others wait their turn.
    const auto& entries = batch.Entries();
    EXPECT_TRUE(entries[0]->Started);
    EXPECT_EQ(items[0]->StateView().StatusText, "转换中...");
    for (int i = 1; i < 3; ++i) {
        EXPECT_FALSE(entries[i]->Started) << i;
        EXPECT_EQ(items[i]->StateView().StatusText, "等待中") << i;
        EXPECT_FALSE(items[i]->StateView().GaugeVisible) << i;
        // Part of the batch: the panels refuse changes to it.
        EXPECT_TRUE(items[i]->Converting()) << i;
    }
    ASSERT_TRUE(WaitOver());
    EXPECT_EQ(startOrder, (std::vector<int>{0, 1, 2}));
    for (const std::string& text : shownAtStart) EXPECT_EQ(text, "转换中...");
    for (const auto& e : entries) {
        EXPECT_EQ(e->End, TItemEnd::Finished);
        EXPECT_TRUE(e->Started);
        EXPECT_EQ(e->Item->StateView().StatusText, "转换完成");
    }
    EXPECT_EQ(Outputs().size(), 3u);
}

TEST_F(Batch, AutoRunsAsManyAsTheMachineServesAndNoMoreThanTheItems) {
    TMediaItem& a = Item("a.mkv", 0.5);
    TMediaItem& b = Item("b.mkv", 0.5);
    TFFEncoder encoder;
    TConvertBatch batch(encoder, nullptr);
    ASSERT_EQ(batch.AddAll({&a, &b}), 2);
    const int machine = encoder.AutoTaskLimit();
    Watch(batch);
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    EXPECT_EQ(batch.RunningLimit(), std::min(2, machine));
    EXPECT_GE(batch.RunningLimit(), 1);
    ASSERT_TRUE(WaitOver());
}

TEST_F(Batch, PauseHoldsTheWaitingItemsAndResumeGivesThemBack) {
    const std::vector<TMediaItem*> items = Items("p", 3, 1.0);
    TFFEncoder encoder;
    TConvertBatch batch(encoder, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartOneAtATime(batch, items));
    batch.Pause();
    EXPECT_TRUE(batch.Paused());
    EXPECT_TRUE(encoder.TasksPaused());
    for (TMediaItem* item : items) EXPECT_EQ(item->StateView().StatusText, "暂停中");
    batch.Resume();
    EXPECT_FALSE(batch.Paused());
    EXPECT_EQ(items[0]->StateView().StatusText, "转换中...");
    for (int i = 1; i < 3; ++i) {
        if (!batch.Entries()[i]->Started) {
            EXPECT_EQ(items[i]->StateView().StatusText, "等待中") << i;
        }
    }
    ASSERT_TRUE(WaitOver());
    for (const auto& e : batch.Entries()) EXPECT_EQ(e->End, TItemEnd::Finished);
}

// Pause, continue and stop of one item while the others go on; a waiting
// item can be held or stopped too, and the batch ends when every item has.
TEST_F(Batch, OneItemPausedOrStoppedTheOthersGoOn) {
    const std::vector<TMediaItem*> items = Items("o", 3, 1.0);
    TFFEncoder encoder;
    TConvertBatch batch(encoder, nullptr);
    ASSERT_NO_FATAL_FAILURE(StartOneAtATime(batch, items));
    const auto& e = batch.Entries();

    ASSERT_TRUE(batch.PauseItem(*items[0]));
    EXPECT_EQ(items[0]->StateView().StatusText, "暂停中");
    EXPECT_TRUE(encoder.TaskHeld(0));
    // The waiting second item stopped alone: it ends without running.
    ASSERT_TRUE(batch.StopItem(*items[1]));
    EXPECT_EQ(items[1]->StateView().StatusText, "正在终止...");
    ASSERT_TRUE(WaitFor([&] { return e[1]->End != TItemEnd::Running; }));
    EXPECT_EQ(e[1]->End, TItemEnd::Stopped);
    EXPECT_FALSE(e[1]->Started);
    EXPECT_EQ(items[1]->StateView().StatusText, "已终止");
    EXPECT_FALSE(items[1]->Info().Converting);
    EXPECT_FALSE(batch.StopItem(*items[1]));  // ended already
    // The third one is held while it waits.
    ASSERT_TRUE(batch.PauseItem(*items[2]));
    EXPECT_EQ(items[2]->StateView().StatusText, "暂停中");
    EXPECT_FALSE(over_);

    ASSERT_TRUE(batch.ResumeItem(*items[0]));
    EXPECT_EQ(items[0]->StateView().StatusText, "转换中...");
    ASSERT_TRUE(WaitFor([&] { return e[0]->End != TItemEnd::Running && e[2]->Started; }));
    EXPECT_EQ(e[0]->End, TItemEnd::Finished);
    // Its turn came while held: it started paused (its worker is paused just
    // after it starts, which the start's notice may overtake).
    EXPECT_EQ(items[2]->StateView().StatusText, "暂停中");
    EXPECT_TRUE(WaitFor([&] { return encoder.Task(2)->Paused(); }));
    EXPECT_FALSE(over_);
    ASSERT_TRUE(batch.ResumeItem(*items[2]));
    ASSERT_TRUE(WaitOver());
    EXPECT_EQ(e[2]->End, TItemEnd::Finished);
    EXPECT_EQ(items[2]->StateView().StatusText, "转换完成");
    EXPECT_FALSE(batch.PauseItem(*items[2]));  // the batch is over
}

TEST_F(Batch, StopEndsWaitingItemsStoppedWithoutRunningThem) {
    const std::vector<TMediaItem*> items = Items("q", 3, 6.0, true);
    TFFEncoder encoder;
    encoder.SetProgressInterval(100);
    TConvertBatch batch(encoder, nullptr);
    // A slow drawer keeps the first task running (150 frames, 3 s) until the stop.
    DrawSlowly(batch, 20);
    batch.Jobs = 1;
    ASSERT_EQ(batch.AddAll(items), 3);
    Watch(batch);
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    ASSERT_TRUE(WaitFor([&] { return batch.Entries()[0]->CurrentDuration > 0; }));
    batch.Stop();
    ASSERT_TRUE(WaitOver());
    const auto& entries = batch.Entries();
    EXPECT_EQ(entries[0]->End, TItemEnd::Stopped);
    for (int i = 1; i < 3; ++i) {
        const TBatchEntry& e = *entries[i];
        EXPECT_EQ(e.End, TItemEnd::Stopped) << i;
        EXPECT_FALSE(e.Started) << i;
        EXPECT_FALSE(fs::exists(e.OutputFile) && fs::file_size(e.OutputFile) > 0) << i;
        EXPECT_EQ(e.Item->StateView().StatusText, "已终止") << i;
        EXPECT_FALSE(e.Item->Converting()) << i;
    }
}

// The operation log of the items, as the output panel receives it.
class TLines : public ILogSink {
  public:
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
    void SetText(const std::string&) override {}
    std::vector<std::string> Lines;
};

TEST_F(Batch, ASourceThatEndsEarlySaysSoInTheLog) {
    // The container says 8 s; the data stops near the middle.
    std::string whole = test::MakeMedia(dir_.file("whole.mkv"), SmallSpec(8.0));
    std::string cut = test::MakeTruncatedCopy(whole, dir_.file("cut.mkv"), 0.5);
    TPfDataAdapter adapter(fs::current_path().string());
    adapter.SetOutputDir(outDir_);
    TLines log;
    adapter.SetLogSink(&log);
    TMediaItem& wholeItem = ItemOf(whole, &adapter);
    TMediaItem& cutItem = ItemOf(cut, &adapter);
    ASSERT_GT(cutItem.SourceDuration(), 7'000'000);
    TFFEncoder encoder;
    TConvertBatch batch(encoder, &adapter);
    ASSERT_EQ(batch.AddAll({&wholeItem, &cutItem}), 2);
    Watch(batch);
    ASSERT_EQ(batch.Start(), TStartResult::Started);
    ASSERT_TRUE(WaitOver());
    const TBatchEntry& full = *batch.Entries()[0];
    const TBatchEntry& early = *batch.Entries()[1];
    EXPECT_EQ(full.End, TItemEnd::Finished);
    EXPECT_FALSE(full.EndedEarly) << full.OutputDuration << " of " << full.ExpectedDuration;
    EXPECT_EQ(early.End, TItemEnd::Finished);
    ASSERT_TRUE(early.EndedEarly);
    EXPECT_LT(early.OutputDuration, 6'000'000);
    EXPECT_GT(early.ExpectedDuration, 7'000'000);
    int said = 0;
    for (const std::string& l : log.Lines) said += l.find("源文件提前结束") != std::string::npos;
    EXPECT_EQ(said, 1);
}

// Items made from files at hand, with the operation log collected.
class BatchOfFiles : public Batch {
  protected:
    void SetUp() override {
        Batch::SetUp();
        adapter_ = std::make_unique<TPfDataAdapter>(fs::current_path().string());
        adapter_->SetOutputDir(outDir_);
        adapter_->SetLogSink(&log_);
    }
    TMediaItem& ItemOf(const std::string& path) { return Batch::ItemOf(path, adapter_.get()); }
    void Run(TConvertBatch& batch, const std::vector<TMediaItem*>& items) {
        ASSERT_EQ(batch.AddAll(items), static_cast<int>(items.size()));
        Watch(batch);
        ASSERT_EQ(batch.Start(), TStartResult::Started);
        ASSERT_TRUE(WaitOver());
    }
    int LinesWith(const std::string& part) const {
        int n = 0;
        for (const std::string& l : log_.Lines) n += l.find(part) != std::string::npos;
        return n;
    }
    std::unique_ptr<TPfDataAdapter> adapter_;
    TLines log_;
};

TEST_F(BatchOfFiles, ADownloadCutAfterItsIndexShowsAnErrorWithTheReason) {
    test::MediaSpec spec = test::VideoAudio(2.0);
    spec.muxerOptions["movflags"] = "+faststart";
    const std::string whole = test::MakeMedia(dir_.file("whole.mp4"), spec);
    const std::string cut = test::MakeCutAfterIndex(whole, dir_.file("cut.mp4"));
    TMediaItem& item = ItemOf(cut);
    ASSERT_GT(item.SourceDuration(), 1'500'000);  // the index still tells the whole length
    TFFEncoder encoder;
    TConvertBatch batch(encoder, adapter_.get());
    Run(batch, {&item});
    const TBatchEntry& e = *batch.Entries()[0];
    ASSERT_EQ(e.End, TItemEnd::Failed);
    EXPECT_NE(e.ErrorMsg.find("(" + cut + ")"), std::string::npos) << e.ErrorMsg;
    EXPECT_EQ(item.StateView().StatusText, "发生错误");
    EXPECT_EQ(item.StateView().StatusHint, e.ErrorMsg);
    EXPECT_FALSE(item.StateView().GaugeVisible);
    EXPECT_FALSE(item.Converting());
    EXPECT_EQ(LinesWith("***cut.mp4: 转换失败: " + e.ErrorMsg), 1);
    EXPECT_TRUE(Outputs().empty());
    // The next state the item is given clears the reason.
    item.SetState(isConverting, 0);
    EXPECT_EQ(item.StateView().StatusHint, "");
}

TEST_F(BatchOfFiles, AShortfallUnderASecondIsSaid) {
    // A 1 s source whose data stops near the middle; the container says 1 s.
    const std::string whole = test::MakeMedia(dir_.file("whole.mkv"), SmallSpec(1.0));
    const std::string cut = test::MakeTruncatedCopy(whole, dir_.file("cut.mkv"), 0.5);
    TMediaItem& full = ItemOf(whole);
    TMediaItem& half = ItemOf(cut);
    ASSERT_GT(half.SourceDuration(), 900'000);
    TFFEncoder encoder;
    TConvertBatch batch(encoder, adapter_.get());
    Run(batch, {&full, &half});
    const TBatchEntry& a = *batch.Entries()[0];
    const TBatchEntry& b = *batch.Entries()[1];
    EXPECT_EQ(a.End, TItemEnd::Finished);
    EXPECT_FALSE(a.EndedEarly) << a.OutputDuration << " of " << a.ExpectedDuration;
    EXPECT_EQ(a.PictureDuration, 40000);
    EXPECT_GT(a.SoundFrameDuration, 20000);  // mp2: 1152 samples
    EXPECT_EQ(b.End, TItemEnd::Finished);
    ASSERT_TRUE(b.EndedEarly) << b.OutputDuration << " of " << b.ExpectedDuration;
    EXPECT_LT(b.OutputDuration, 800'000);
    EXPECT_EQ(LinesWith("***cut.mkv: 源文件提前结束 (输出 00:00:00."), 1);
    EXPECT_EQ(LinesWith("源文件提前结束"), 1);
}

TEST_F(BatchOfFiles, SoundLongerThanThePicturesIsNoShortfall) {
    // The container's length is the sound's; the output keeps both streams whole.
    test::MediaSpec spec = SmallSpec(1.0);
    spec.audio[0].seconds = 1.4;
    TMediaItem& item = ItemOf(test::MakeMedia(dir_.file("longer sound.mkv"), spec));
    ASSERT_GT(item.SourceDuration(), 1'350'000);
    TFFEncoder encoder;
    TConvertBatch batch(encoder, adapter_.get());
    Run(batch, {&item});
    const TBatchEntry& e = *batch.Entries()[0];
    EXPECT_EQ(e.End, TItemEnd::Finished);
    EXPECT_FALSE(e.EndedEarly) << e.OutputDuration << " of " << e.ExpectedDuration;
    EXPECT_GT(e.OutputDuration, 1'350'000);
    EXPECT_EQ(LinesWith("源文件提前结束"), 0);
}

TEST(LengthSlack, AFewPicturesOrAFewPercentWhicheverIsSmallerAboveTheGrain) {
    const struct {
        int64_t expected, picture, sound, slack;
    } table[] = {
        {3'600'000'000, 40000, 23220, 120000},  // an hour at 25/s: three pictures
        {3'600'000'000, -1, 23220, 120000},     // sound only: as at 25/s
        {10'000'000, 40000, 23220, 120000},
        {3'000'000, 40000, 23220, 90000},            // 3 %
        {1'000'000, 40000, 23220, 63220},            // the grain: a picture and a frame of sound
        {1'000'000, 16667, 46440, 63107},            // 60/s with WMA's long frames
        {1'000'000, 40000, -1, 63220},               // a frame of sound unknown: AAC's
        {600'000'000, 1'000'000, 23220, 3'000'000},  // a slide show: a picture a second
    };
    for (const auto& row : table)
        EXPECT_EQ(LengthSlack(row.expected, row.picture, row.sound), row.slack)
            << row.expected << " " << row.picture << " " << row.sound;
}

}  // namespace
}  // namespace zv
